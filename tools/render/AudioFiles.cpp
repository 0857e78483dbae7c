#include "AudioFiles.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
    [[noreturn]] void fail (const juce::String& message) { throw AudioFileError { message }; }

    juce::String named (const juce::File& file) { return ": " + file.getFullPathName(); }

    //==============================================================================
    /** WAV and AIFF give the length of their audio in the header: a file shorter
        than that (plus the smallest header of its kind) was cut short. */
    bool uncompressedAudioFits (const juce::AudioFormatReader& reader, const juce::File& file, int smallestHeader)
    {
        const auto bytesNeeded = reader.lengthInSamples * reader.numChannels * (reader.bitsPerSample / 8) + smallestHeader;
        return bytesNeeded <= file.getSize();
    }

    /** A FLAC file carries the MD5 of its samples (interleaved, little-endian,
        whole bytes) in its stream information. The decoder fills a gap or a
        damaged frame with silence, so the decoded audio is checked against it;
        an encoder may leave it unset (all zeros), and then it is not checked. */
    bool flacAudioMatchesItsChecksum (juce::AudioFormatReader& reader, const juce::File& file)
    {
        // "fLaC", then the stream information: a 4-byte block header and 34
        // bytes whose last 16 are the MD5.
        constexpr int md5Offset = 4 + 4 + 18;
        juce::MemoryBlock head;

        if (juce::FileInputStream stream (file); stream.readIntoMemoryBlock (head, md5Offset + 16) != md5Offset + 16 || std::memcmp (head.getData(), "fLaC", 4) != 0 || (head[4] & 0x7f) != 0)
            return true;

        const auto* stored = static_cast<const juce::uint8*> (head.getData()) + md5Offset;

        if (std::all_of (stored, stored + 16, [] (juce::uint8 b)
                         { return b == 0; }))
            return true;

        const auto channels = static_cast<int> (reader.numChannels);
        const auto bits = static_cast<int> (reader.bitsPerSample);
        const auto bytesPerSample = (bits + 7) / 8;
        juce::MemoryOutputStream samples;
        constexpr int chunk = 65536;
        juce::HeapBlock<int> data (static_cast<size_t> (chunk * channels));
        std::vector<int*> pointers;

        for (int c = 0; c < channels; ++c)
            pointers.push_back (data + c * chunk);

        for (juce::int64 start = 0; start < reader.lengthInSamples; start += chunk)
        {
            const auto n = static_cast<int> (juce::jmin<juce::int64> (chunk, reader.lengthInSamples - start));
            reader.read (pointers.data(), channels, start, n, false);

            // The reader left-justifies each sample in 32 bits.
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                {
                    const auto sample = static_cast<juce::uint32> (pointers[static_cast<size_t> (c)][i] >> (32 - bits));

                    for (int b = 0; b < bytesPerSample; ++b)
                        samples.writeByte (static_cast<char> ((sample >> (8 * b)) & 0xff));
                }
        }

        const juce::MD5 md5 (samples.getData(), samples.getDataSize());
        return std::memcmp (md5.getChecksumDataArray(), stored, 16) == 0;
    }

    enum class OggPages
    {
        whole,
        cutShort,
        damaged
    };

    /** Every page of an Ogg file complete and matching its checksum, the last
        one marked as the end of the stream. The decoder skips a damaged page
        and stops at a missing one, leaving silence in its place. */
    OggPages checkOggPages (const juce::File& file)
    {
        juce::MemoryBlock whole;

        if (! file.loadFileAsData (whole))
            return OggPages::cutShort;

        std::array<juce::uint32, 256> table {};

        for (juce::uint32 i = 0; i < 256; ++i)
        {
            auto r = i << 24;

            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;

            table[i] = r;
        }

        const auto* bytes = static_cast<const juce::uint8*> (whole.getData());
        const auto size = whole.getSize();
        size_t page = 0;
        bool ended = false;

        while (page < size)
        {
            constexpr size_t fixedHeader = 27;

            if (size - page < fixedHeader || std::memcmp (bytes + page, "OggS", 4) != 0)
                return size - page < fixedHeader ? OggPages::cutShort : OggPages::damaged;

            const auto segments = static_cast<size_t> (bytes[page + 26]);

            if (size - page < fixedHeader + segments)
                return OggPages::cutShort;

            size_t length = fixedHeader + segments;

            for (size_t s = 0; s < segments; ++s)
                length += bytes[page + fixedHeader + s];

            if (size - page < length)
                return OggPages::cutShort;

            // The checksum covers the page with its own four bytes read as zero.
            juce::uint32 crc = 0;

            for (size_t i = 0; i < length; ++i)
            {
                const auto byte = i >= 22 && i < 26 ? juce::uint8 { 0 } : bytes[page + i];
                crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xff];
            }

            if (crc != juce::ByteOrder::littleEndianInt (bytes + page + 22))
                return OggPages::damaged;

            ended = (bytes[page + 5] & 0x04) != 0;
            page += length;
        }

        return ended ? OggPages::whole : OggPages::cutShort;
    }

    /** Refuses a file whose audio would be read with gaps. */
    void checkWhole (juce::AudioFormatReader& reader, const juce::File& file)
    {
        const auto format = reader.getFormatName();

        if ((format == juce::WavAudioFormat().getFormatName() && ! uncompressedAudioFits (reader, file, 44)) || (format == juce::AiffAudioFormat().getFormatName() && ! uncompressedAudioFits (reader, file, 54)))
            fail ("the input is truncated" + named (file));

        if (format == juce::FlacAudioFormat().getFormatName() && ! flacAudioMatchesItsChecksum (reader, file))
            fail ("the input is truncated or damaged (its audio does not match its checksum)" + named (file));
    }

    /** Checked before the decoder is asked, as it refuses many cut or damaged
        Ogg files outright, and would say no more than that. */
    void checkOggIsWhole (const juce::File& file)
    {
        juce::FileInputStream stream (file);
        char magic[4] {};

        if (stream.read (magic, 4) != 4 || std::memcmp (magic, "OggS", 4) != 0)
            return;

        const auto pages = checkOggPages (file);

        if (pages == OggPages::cutShort)
            fail ("the input is truncated" + named (file));

        if (pages == OggPages::damaged)
            fail ("the input is damaged (a page does not match its checksum)" + named (file));
    }
}

//==============================================================================
AudioFileContents readAudioFile (const juce::File& file)
{
    if (! file.existsAsFile())
        fail ("no such input file" + named (file));

    checkOggIsWhole (file);

    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (! stream->openedOk())
        fail ("cannot read" + named (file) + " (" + stream->getStatus().getErrorMessage() + ")");

    // Each format in turn looks at the content: the name plays no part.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));

    if (reader == nullptr)
        fail ("not a WAV, AIFF, FLAC or Ogg Vorbis file this tool can read" + named (file));

    if (reader->numChannels < 1 || reader->numChannels > 2)
        fail ("unsupported channel count " + juce::String (reader->numChannels) + " (mono or stereo only)" + named (file));

    if (! (reader->sampleRate > 0.0) || reader->lengthInSamples < 0 || reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
        fail ("unsupported " + reader->getFormatName() + named (file));

    checkWhole (*reader, file);

    AudioFileContents contents { juce::AudioBuffer<float> (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples)), reader->sampleRate };

    if (! reader->read (&contents.audio, 0, contents.audio.getNumSamples(), 0, true, true))
        fail ("cannot read the audio" + named (file));

    return contents;
}

void writeCompleteFile (const juce::File& file, const std::function<void (std::unique_ptr<juce::FileOutputStream>)>& write)
{
    const auto temporary = file.getSiblingFile ("." + file.getFileName() + ".part");
    temporary.deleteFile();

    try
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary);

        if (! stream->openedOk())
            fail ("cannot write " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage());

        write (std::move (stream));

        if (! temporary.moveFileTo (file))
            fail ("cannot move the finished file to " + file.getFullPathName());
    }
    catch (...)
    {
        temporary.deleteFile();
        throw;
    }
}

void writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    const auto flac = file.hasFileExtension ("flac");
    std::unique_ptr<juce::AudioFormat> format;

    if (flac)
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    const auto fileBits = flac && bits == 32 ? 24 : bits;

    writeCompleteFile (file, [&] (std::unique_ptr<juce::FileOutputStream> stream)
                       {
        // FLAC at its usual compression level; WAV has no options.
        const auto quality = flac ? 5 : 0;
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()), fileBits, {}, quality));

        if (writer == nullptr)
            fail ("cannot write a " + juce::String (fileBits) + "-bit " + format->getFormatName() + " at " + juce::String (sampleRate) + " Hz" + named (file));

        stream.release(); // the writer owns it now

        // JUCE's FLAC writer cannot flush: it finishes its stream when it is deleted.
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) || (! flac && ! writer->flush()))
            fail ("writing " + file.getFullPathName() + " failed"); });
}
