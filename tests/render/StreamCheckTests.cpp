// vaskel-render on files whose structure misstates their audio: chunks it has
// no need to read, format chunks out of reason, compressed streams that hold
// more or less than they state.
#include "support/Blocks.h"
#include "support/ChildProgram.h"
#include "support/TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <numeric>

namespace
{
    class StreamCheckTest : public ::testing::Test
    {
    protected:
        struct Rendered
        {
            int status;
            juce::String message;
            juce::MemoryBlock output;
        };

        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

        /** The tool on these bytes as its input, its one line trimmed. */
        Rendered render (const juce::MemoryBlock& input, const juce::String& name) const
        {
            const auto in = file (name), out = file ("out.wav");
            in.replaceWithData (input.getData(), input.getSize());
            out.deleteFile();
            ChildProgram tool ({ VASKEL_RENDER_PATH, in.getFullPathName().toStdString(), out.getFullPathName().toStdString(), "--tail", "0.1" });
            const auto status = tool.waitForExit (std::chrono::minutes (1));
            Rendered result { status, juce::String (tool.everything()).trim(), {} };
            out.loadFileAsData (result.output);
            return result;
        }

        /** A short stereo signal in the given format, as the framework writes it. */
        static juce::MemoryBlock encode (juce::AudioFormat&& format, int bits, int frames)
        {
            juce::MemoryBlock bytes;
            const auto audio = makeSignalBuffer (frames, 5, 2);
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 2, bits, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, frames);
            writer.reset();
            return bytes;
        }

        TempFolder temp;
        const juce::File folder { temp.path.string() };
    };

    juce::uint8* bytesOf (juce::MemoryBlock& block) { return static_cast<juce::uint8*> (block.getData()); }

    /** Where the first chunk with this name starts. */
    size_t chunk (const juce::MemoryBlock& file, const char* id)
    {
        const auto* bytes = static_cast<const char*> (file.getData());
        const auto at = std::search (bytes, bytes + file.getSize(), id, id + 4);
        EXPECT_NE (at, bytes + file.getSize()) << id;
        return static_cast<size_t> (at - bytes);
    }

    /** The file with bytes put in at an offset (12, after the file's own
        header, or its end), its container's size grown to match. */
    juce::MemoryBlock inserted (juce::MemoryBlock file, size_t at, std::initializer_list<juce::uint8> bytes)
    {
        const std::vector<juce::uint8> chunkBytes (bytes);
        file.insert (chunkBytes.data(), chunkBytes.size(), juce::jmin (at, file.getSize()));
        const auto bigEndian = std::memcmp (file.getData(), "FORM", 4) == 0;
        const auto size = static_cast<juce::uint32> (file.getSize() - 8);

        for (int b = 0; b < 4; ++b)
            bytesOf (file)[4 + b] = static_cast<juce::uint8> (size >> (8 * (bigEndian ? 3 - b : b)));

        return file;
    }

    /** A WAV file in the 64-bit form, whose first chunk holds the sizes that
        the others leave at all ones. */
    juce::MemoryBlock asRf64 (const juce::MemoryBlock& wav)
    {
        auto rf64 = inserted (wav, 12, { 'd', 's', '6', '4', 28, 0, 0, 0 });
        const std::vector<char> sizes (28);
        rf64.insert (sizes.data(), sizes.size(), 20);
        auto* bytes = bytesOf (rf64);
        const auto data = chunk (rf64, "data");
        const auto riffSize = static_cast<juce::uint64> (rf64.getSize() - 8), dataSize = static_cast<juce::uint64> (juce::ByteOrder::littleEndianInt (bytes + data + 4));

        for (int b = 0; b < 8; ++b)
        {
            bytes[20 + b] = static_cast<juce::uint8> (riffSize >> (8 * b));
            bytes[28 + b] = static_cast<juce::uint8> (dataSize >> (8 * b));
        }

        std::memcpy (bytes, "RF64", 4);
        std::fill_n (bytes + 4, 4, juce::uint8 { 0xff });
        std::fill_n (bytes + data + 4, 4, juce::uint8 { 0xff });
        return rf64;
    }

    juce::MemoryBlock withBytes (juce::MemoryBlock file, size_t at, std::initializer_list<juce::uint8> bytes)
    {
        std::copy (bytes.begin(), bytes.end(), bytesOf (file) + at);
        return file;
    }
}

TEST_F (StreamCheckTest, MetadataChunksAreNotReadSoTheirDamageCostsNothing)
{
    // Chunks that the framework's readers would parse on trust, damaged: put
    // first, where the readers meet them before the audio, or last, cut off.
    const auto wav = encode (juce::WavAudioFormat(), 16, 4000);
    const auto aiff = encode (juce::AiffAudioFormat(), 16, 4000);
    constexpr auto end = std::numeric_limits<size_t>::max();
    const auto cleanWav = render (wav, "clean.wav"), cleanAiff = render (aiff, "clean.aiff");
    ASSERT_EQ (cleanWav.status, 0) << cleanWav.message;
    ASSERT_EQ (cleanAiff.status, 0) << cleanAiff.message;

    const struct
    {
        const char* name;
        juce::MemoryBlock input;
    } cases[] = {
        { "list-stating-gigabytes.wav", inserted (wav, end, { 'L', 'I', 'S', 'T', 0xf0, 0xff, 0xff, 0x7f }) },
        { "64-bit-form.wav", asRf64 (wav) },
        { "label-shorter-than-its-identifier.wav", inserted (wav, 12, { 'L', 'I', 'S', 'T', 12, 0, 0, 0, 'a', 'd', 't', 'l', 'l', 'a', 'b', 'l', 0, 0, 0, 0 }) },
        { "cues-counted-past-their-chunk.wav", inserted (wav, 12, { 'c', 'u', 'e', ' ', 4, 0, 0, 0, 0xff, 0xff, 0xff, 0x0f }) },
        { "short-sampler.wav", inserted (wav, 12, { 's', 'm', 'p', 'l', 4, 0, 0, 0, 0xff, 0xff, 0xff, 0xff }) },
        { "short-acid.wav", inserted (wav, 12, { 'a', 'c', 'i', 'd', 2, 0, 0, 0, 0xff, 0xff }) },
        { "markers-counted-past-their-chunk.aiff", inserted (aiff, end, { 'M', 'A', 'R', 'K', 0, 0, 0, 2, 0x80, 0 }) },
        { "empty-category.aiff", inserted (aiff, 12, { 'c', 'a', 't', 'e', 0, 0, 0, 0 }) },
        { "short-instrument.aiff", inserted (aiff, 12, { 'I', 'N', 'S', 'T', 0, 0, 0, 2, 0xff, 0xff }) },
        { "short-loop-information.aiff", inserted (aiff, 12, { 'b', 'a', 's', 'c', 0, 0, 0, 2, 0xff, 0xff }) },
        { "comments-counted-past-their-chunk.aiff", inserted (aiff, 12, { 'C', 'O', 'M', 'T', 0, 0, 0, 2, 0xff, 0xff }) },
        { "annotation-stating-gigabytes.aiff", inserted (aiff, end, { 'A', 'N', 'N', 'O', 0x7f, 0xff, 0xff, 0xf0 }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = render (c.input, c.name);
        ASSERT_EQ (result.status, 0) << result.message;
        EXPECT_EQ (result.output, juce::String (c.name).endsWith (".wav") ? cleanWav.output : cleanAiff.output);
    }
}

TEST_F (StreamCheckTest, FormatChunksOutOfReasonAreRefusedBeforeAnySampleIsRead)
{
    const auto wav = encode (juce::WavAudioFormat(), 16, 4000);
    const auto aiff = encode (juce::AiffAudioFormat(), 16, 4000);
    const auto fmt = chunk (wav, "fmt "), comm = chunk (aiff, "COMM"), ssnd = chunk (aiff, "SSND");

    // The format chunk again, first.
    const auto twice = [] (const juce::MemoryBlock& file, size_t at)
    {
        const auto* size = static_cast<const juce::uint8*> (file.getData()) + at + 4;
        const auto bigEndian = std::memcmp (file.getData(), "FORM", 4) == 0;
        juce::MemoryBlock again (file);
        again.insert (size - 4, 8 + (bigEndian ? juce::ByteOrder::bigEndianInt (size) : juce::ByteOrder::littleEndianInt (size)), 12);
        return inserted (again, 12, {});
    };

    const struct
    {
        const char* name;
        juce::MemoryBlock input;
        juce::String message;
    } cases[] = {
        { "two-formats.wav", twice (wav, fmt), "the input is damaged (two fmt chunks)" },
        { "two-formats.aiff", twice (aiff, comm), "the input is damaged (two COMM chunks)" },
        { "no-channels.aiff", withBytes (aiff, comm + 8, { 0, 0 }), "the input is damaged (its COMM chunk is out of reason)" },
        { "12-bit.aiff", withBytes (aiff, comm + 14, { 0, 12 }), "unsupported 12-bit samples" },
        { "frames-past-the-audio.aiff", withBytes (aiff, comm + 10, { 0, 0, 0x10, 0 }), "the input is truncated" },
        { "audio-offset-past-its-chunk.aiff", withBytes (aiff, ssnd + 8, { 0, 1, 0, 0 }), "the input is damaged (its SSND chunk is out of bounds)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = render (c.input, c.name);
        EXPECT_EQ (result.status, 1);
        EXPECT_EQ (result.message, "vaskel-render: " + c.message + ": " + file (c.name).getFullPathName());
        EXPECT_TRUE (result.output.isEmpty());
    }
}

TEST_F (StreamCheckTest, FilesThatOnceCrashedTheReadersAreRefused)
{
    // Each kept fuzzing case, some of which made the framework's readers
    // divide by zero or read past a chunk; the fuzzing tree runs them under
    // AddressSanitizer.
    const auto cases = juce::File (VASKEL_AUDIO_FILE_REGRESSIONS).findChildFiles (juce::File::findFiles, false);
    ASSERT_GE (cases.size(), 4);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.getFileName());
        juce::MemoryBlock bytes;
        c.loadFileAsData (bytes);
        const auto result = render (bytes, c.getFileName());
        EXPECT_EQ (result.status, 1);
        EXPECT_TRUE (result.message.startsWith ("vaskel-render: ") && result.message.endsWith (": " + file (c.getFileName()).getFullPathName())) << result.message;
        EXPECT_EQ (result.message.indexOfChar ('\n'), -1) << "one line";
        EXPECT_TRUE (result.output.isEmpty());
    }
}

namespace
{
    /** A FLAC file's stated length, and its checksum kept, cleared (as an
        encoder that computes none leaves it) or made wrong. */
    enum class Checksum
    {
        kept,
        none,
        wrong
    };

    juce::MemoryBlock withFlacInfo (juce::MemoryBlock flac, juce::int64 length, Checksum checksum)
    {
        // "fLaC", the block's 4-byte header, then 13 bytes before the
        // length's top 4 bits, and the checksum after it.
        auto* info = bytesOf (flac) + 8;
        info[13] = static_cast<juce::uint8> ((info[13] & 0xf0) | ((length >> 32) & 0x0f));

        for (int b = 0; b < 4; ++b)
            info[14 + b] = static_cast<juce::uint8> (length >> (8 * (3 - b)));

        if (checksum == Checksum::none)
            std::fill (info + 18, info + 34, juce::uint8 { 0 });
        else if (checksum == Checksum::wrong)
            info[18] ^= 1;

        return flac;
    }

    /** Every page's position scaled, its checksum made right again by
        libogg: a stream that states less, consistently. */
    juce::MemoryBlock withOggPositionsHalved (juce::MemoryBlock ogg)
    {
        auto* bytes = bytesOf (ogg);

        for (size_t at = 0; at + 27 <= ogg.getSize();)
        {
            ogg_page page {};
            page.header = bytes + at;
            page.header_len = 27 + bytes[at + 26];
            page.body = page.header + page.header_len;
            page.body_len = std::accumulate (page.header + 27, page.body, 0L);

            if (const auto position = ogg_page_granulepos (&page); position > 0)
                for (int b = 0; b < 8; ++b)
                    page.header[6 + b] = static_cast<juce::uint8> ((position / 2) >> (8 * b));

            ogg_page_checksum_set (&page);
            at += static_cast<size_t> (page.header_len + page.body_len);
        }

        return ogg;
    }
}

TEST_F (StreamCheckTest, CompressedStreamsHoldingMoreThanTheyStateAreRefused)
{
    // A length on a frame's edge, where only what follows shows more, and
    // one inside a frame.
    constexpr int frames = 20000;
    const auto flac = encode (juce::FlacAudioFormat(), 16, frames);
    const auto ogg = encode (juce::OggVorbisAudioFormat(), 32, frames);
    const auto block = juce::ByteOrder::bigEndianShort (static_cast<const char*> (flac.getData()) + 8);
    const auto holdsMore = "the input is damaged (it holds more audio than it states)";

    const struct
    {
        const char* name;
        juce::MemoryBlock input;
        juce::String message; // empty when it renders
    } cases[] = {
        { "no-checksum.flac", withFlacInfo (flac, frames, Checksum::none), "" },
        { "frames-more.flac", withFlacInfo (flac, 2 * block, Checksum::none), holdsMore },
        { "part-of-a-frame-more.flac", withFlacInfo (flac, 2 * block - 100, Checksum::none), holdsMore },
        { "wrong-checksum.flac", withFlacInfo (flac, frames, Checksum::wrong), "the input is truncated or damaged (its audio does not match its checksum)" },
        { "positions-halved.ogg", withOggPositionsHalved (ogg), holdsMore },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = render (c.input, c.name);

        if (c.message.isEmpty())
        {
            EXPECT_EQ (result.status, 0) << result.message;
            continue;
        }

        EXPECT_EQ (result.status, 1);
        EXPECT_EQ (result.message, "vaskel-render: " + c.message + ": " + file (c.name).getFullPathName());
        EXPECT_TRUE (result.output.isEmpty());
    }
}
