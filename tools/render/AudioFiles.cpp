#include "AudioFiles.h"

namespace
{
    [[noreturn]] void fail (const juce::String& message) { throw AudioFileError { message }; }

    juce::String named (const juce::File& file) { return ": " + file.getFullPathName(); }

    juce::File temporaryFor (const juce::File& file) { return file.getSiblingFile ("." + file.getFileName() + ".part"); }

    /** A new, empty stream on the temporary that stands for file. */
    std::unique_ptr<juce::FileOutputStream> openTemporary (const juce::File& file, const juce::File& temporary)
    {
        temporary.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (temporary);

        if (! stream->openedOk())
            fail ("cannot write " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage());

        return stream;
    }

    /** Puts a finished temporary in the file's place, or removes it. */
    void moveIntoPlace (const juce::File& temporary, const juce::File& file)
    {
        if (! temporary.moveFileTo (file))
        {
            temporary.deleteFile();
            fail ("cannot move the finished file to " + file.getFullPathName());
        }
    }

    //==============================================================================
    /** WAV and AIFF give the length of their audio in the header: a file shorter
        than that (plus the smallest header of its kind) was cut short. */
    bool uncompressedAudioFits (const juce::AudioFormatReader& reader, const juce::File& file, int smallestHeader)
    {
        const auto bytesNeeded = reader.lengthInSamples * reader.numChannels * (reader.bitsPerSample / 8) + smallestHeader;
        return bytesNeeded <= file.getSize();
    }

    /** A FLAC file carries the MD5 of its samples in its stream information;
        an encoder may leave it unset (all zeros), and then there is none. */
    std::optional<std::array<juce::uint8, 16>> flacChecksum (const juce::File& file)
    {
        // "fLaC", then the stream information: a 4-byte block header and 34
        // bytes whose last 16 are the MD5.
        constexpr int md5Offset = 4 + 4 + 18;
        juce::MemoryBlock head;

        if (juce::FileInputStream stream (file); stream.readIntoMemoryBlock (head, md5Offset + 16) != md5Offset + 16 || std::memcmp (head.getData(), "fLaC", 4) != 0 || (head[4] & 0x7f) != 0)
            return std::nullopt;

        std::array<juce::uint8, 16> stored {};
        std::memcpy (stored.data(), static_cast<const char*> (head.getData()) + md5Offset, stored.size());

        if (std::all_of (stored.begin(), stored.end(), [] (juce::uint8 b)
                         { return b == 0; }))
            return std::nullopt;

        return stored;
    }

    enum class OggPages
    {
        whole,
        cutShort,
        damaged
    };

    /** Every page of an Ogg file complete and matching its checksum, the last
        one marked as the end of the stream. The decoder skips a damaged page
        and stops at a missing one, leaving silence in its place. Read a page
        at a time, as the file may be long. */
    OggPages checkOggPages (const juce::File& file)
    {
        juce::FileInputStream source (file);
        juce::BufferedInputStream stream (source, 1 << 16);

        if (! source.openedOk())
            return OggPages::cutShort;

        std::array<juce::uint32, 256> table {};

        for (juce::uint32 i = 0; i < 256; ++i)
        {
            auto r = i << 24;

            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;

            table[i] = r;
        }

        constexpr int fixedHeader = 27;
        std::vector<juce::uint8> page (fixedHeader + 255 + 255 * 255);
        bool ended = false;

        while (! stream.isExhausted())
        {
            if (stream.read (page.data(), fixedHeader) != fixedHeader)
                return OggPages::cutShort;

            if (std::memcmp (page.data(), "OggS", 4) != 0)
                return OggPages::damaged;

            const auto segments = static_cast<int> (page[26]);

            if (stream.read (page.data() + fixedHeader, segments) != segments)
                return OggPages::cutShort;

            auto body = 0;

            for (int s = 0; s < segments; ++s)
                body += page[static_cast<size_t> (fixedHeader + s)];

            if (stream.read (page.data() + fixedHeader + segments, body) != body)
                return OggPages::cutShort;

            // The checksum covers the page with its own four bytes read as zero.
            juce::uint32 crc = 0;
            const auto length = static_cast<size_t> (fixedHeader + segments + body);

            for (size_t i = 0; i < length; ++i)
            {
                const auto byte = i >= 22 && i < 26 ? juce::uint8 { 0 } : page[i];
                crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xff];
            }

            if (crc != juce::ByteOrder::littleEndianInt (page.data() + 22))
                return OggPages::damaged;

            ended = (page[5] & 0x04) != 0;
        }

        return ended ? OggPages::whole : OggPages::cutShort;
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
AudioFileReader::AudioFileReader (const juce::File& fileToRead)
    : file (fileToRead)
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
    reader.reset (formats.createReaderFor (std::move (stream)));

    if (reader == nullptr)
        fail ("not a WAV, AIFF, FLAC or Ogg Vorbis file this tool can read" + named (file));

    if (reader->numChannels < 1 || reader->numChannels > 2)
        fail ("unsupported channel count " + juce::String (reader->numChannels) + " (mono or stereo only)" + named (file));

    if (! (reader->sampleRate > 0.0) || reader->lengthInSamples < 0)
        fail ("unsupported " + reader->getFormatName() + named (file));

    const auto format = reader->getFormatName();

    if ((format == juce::WavAudioFormat().getFormatName() && ! uncompressedAudioFits (*reader, file, 44)) || (format == juce::AiffAudioFormat().getFormatName() && ! uncompressedAudioFits (*reader, file, 54)))
        fail ("the input is truncated" + named (file));

    if (format == juce::FlacAudioFormat().getFormatName())
        storedChecksum = flacChecksum (file);
}

int AudioFileReader::read (juce::AudioBuffer<float>& audio, int frames)
{
    const auto n = static_cast<int> (juce::jmin<juce::int64> (frames, getLength() - position));

    if (n <= 0)
        return 0;

    // Read as the framework reads into a float buffer, with the whole numbers
    // a fixed-point decoder gives checked before they become floats.
    const auto channels = getNumChannels();
    int* samples[2] {};

    for (int c = 0; c < channels; ++c)
        samples[c] = reinterpret_cast<int*> (audio.getWritePointer (c));

    if (! reader->read (samples, channels, position, n, false))
        fail ("cannot read the audio" + named (file));

    if (storedChecksum.has_value())
        addToChecksum (samples, n);

    if (! reader->usesFloatingPointData)
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::convertFixedToFloat (audio.getWritePointer (c), samples[c], 1.0f / static_cast<float> (0x7fffffff), n);

    position += n;
    return n;
}

void AudioFileReader::addToChecksum (const int* const* channels, int frames)
{
    // The samples interleaved, little-endian, in whole bytes; the reader
    // left-justifies each in 32 bits.
    const auto bits = static_cast<int> (reader->bitsPerSample);
    const auto bytesPerSample = (bits + 7) / 8;
    const auto count = getNumChannels();
    checksumBytes.resize (static_cast<size_t> (frames * count * bytesPerSample));
    auto* out = checksumBytes.data();

    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < count; ++c)
        {
            const auto sample = static_cast<juce::uint32> (channels[c][i] >> (32 - bits));

            for (int b = 0; b < bytesPerSample; ++b)
                *out++ = static_cast<juce::uint8> (sample >> (8 * b));
        }

    checksum.add (checksumBytes.data(), checksumBytes.size());
}

void AudioFileReader::finish()
{
    // The decoder fills a gap or a damaged frame with silence, which only the
    // checksum shows.
    if (storedChecksum.has_value() && checksum.finish() != *storedChecksum)
        fail ("the input is truncated or damaged (its audio does not match its checksum)" + named (file));
}

//==============================================================================
AudioFileWriter::AudioFileWriter (const juce::File& fileToWrite, double sampleRate, int channels, int bits)
    : file (fileToWrite),
      temporary (temporaryFor (fileToWrite)),
      flac (fileToWrite.hasFileExtension ("flac"))
{
    std::unique_ptr<juce::AudioFormat> format;

    if (flac)
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    const auto fileBits = flac && bits == 32 ? 24 : bits;
    auto stream = openTemporary (file, temporary);

    // FLAC at its usual compression level; WAV has no options.
    const auto quality = flac ? 5 : 0;
    writer.reset (format->createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (channels), fileBits, {}, quality));

    if (writer == nullptr)
    {
        stream.reset();
        temporary.deleteFile();
        fail ("cannot write a " + juce::String (fileBits) + "-bit " + format->getFormatName() + " at " + juce::String (sampleRate) + " Hz" + named (file));
    }

    stream.release(); // the writer owns it now
}

AudioFileWriter::~AudioFileWriter()
{
    if (writer != nullptr)
    {
        writer.reset();
        temporary.deleteFile();
    }
}

void AudioFileWriter::write (const juce::AudioBuffer<float>& audio, int frames)
{
    if (! writer->writeFromAudioSampleBuffer (audio, 0, frames))
        fail ("writing " + file.getFullPathName() + " failed");
}

void AudioFileWriter::commit()
{
    // The framework's FLAC writer cannot flush: it finishes its stream when it
    // is deleted.
    if (! flac && ! writer->flush())
        fail ("writing " + file.getFullPathName() + " failed");

    writer.reset();
    moveIntoPlace (temporary, file);
}

void writeCompleteFile (const juce::File& file, const std::function<void (std::unique_ptr<juce::FileOutputStream>)>& write)
{
    const auto temporary = temporaryFor (file);

    try
    {
        write (openTemporary (file, temporary));
        moveIntoPlace (temporary, file);
    }
    catch (...)
    {
        temporary.deleteFile();
        throw;
    }
}
