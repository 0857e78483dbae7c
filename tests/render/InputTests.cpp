// vaskel-render's inputs: damaged files, stated lengths against the real
// audio, and every number that sizes the work, refused in its own words.
#include "RenderTest.h"

TEST_F (RenderTest, BadInputGivesAnErrorAndNoFile)
{
    write (file ("good.wav"), signal (2, 20000), 48000.0, 16);
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    write (file ("good.aiff"), signal (2, 20000), 48000.0, 16, aiff);
    write (file ("good.flac"), signal (2, 20000), 48000.0, 16, flac);
    write (file ("good.ogg"), signal (2, 20000), 48000.0, 32, ogg);
    file ("text.wav").replaceWithText ("this is not audio at all, just some words");

    // Each format cut in half, and damaged: bytes overwritten in the middle of
    // the audio, or in the header where the audio cannot tell.
    for (const auto* extension : { ".wav", ".aiff", ".flac", ".ogg" })
    {
        juce::MemoryBlock whole;
        file (juce::String ("good") + extension).loadFileAsData (whole);
        file (juce::String ("cut") + extension).replaceWithData (whole.getData(), whole.getSize() / 2);
        const auto damageAt = juce::String (extension) == ".wav" || juce::String (extension) == ".aiff" ? 0 : whole.getSize() / 2;
        std::memset (static_cast<char*> (whole.getData()) + damageAt, 0x55, 16);
        file (juce::String ("damaged") + extension).replaceWithData (whole.getData(), whole.getSize());
    }

    // Damage near the end of longer files, found after most of the output
    // has been written.
    const auto longer = signal (2, 48000 * 20);
    write (file ("longer.wav"), longer, 48000.0, 16);
    write (file ("longer.flac"), longer, 48000.0, 16, flac);
    write (file ("longer.ogg"), longer, 48000.0, 32, ogg);

    for (const auto* extension : { ".wav", ".flac", ".ogg" })
    {
        juce::MemoryBlock whole;
        file (juce::String ("longer") + extension).loadFileAsData (whole);
        file (juce::String ("lateCut") + extension).replaceWithData (whole.getData(), whole.getSize() - 3000);
        std::memset (static_cast<char*> (whole.getData()) + whole.getSize() - 3000, 0x55, 16);
        file (juce::String ("lateDamaged") + extension).replaceWithData (whole.getData(), whole.getSize());
    }

    write (file ("quad.wav"), signal (4, 1000), 48000.0, 16);
    file ("folder.wav").createDirectory();

    struct Case
    {
        juce::String input, output, message;
    };

    const auto out = file ("out.wav").getFullPathName();
    const Case cases[] = {
        { file ("missing.wav").getFullPathName(), out, "no such input file" },
        { file ("folder.wav").getFullPathName(), out, "no such input file" },
        { file ("text.wav").getFullPathName(), out, "not a WAV, AIFF, FLAC or Ogg Vorbis file" },
        { file ("cut.wav").getFullPathName(), out, "the input is truncated" },
        { file ("cut.aiff").getFullPathName(), out, "the input is truncated" },
        { file ("cut.flac").getFullPathName(), out, "the input is truncated" },
        { file ("cut.ogg").getFullPathName(), out, "the input is truncated" },
        { file ("damaged.wav").getFullPathName(), out, "not a WAV, AIFF, FLAC or Ogg Vorbis file" },
        { file ("damaged.aiff").getFullPathName(), out, "not a WAV, AIFF, FLAC or Ogg Vorbis file" },
        { file ("damaged.flac").getFullPathName(), out, "the input is truncated or damaged" },
        { file ("damaged.ogg").getFullPathName(), out, "the input is damaged" },
        { file ("lateCut.wav").getFullPathName(), out, "the input is truncated" },
        { file ("lateCut.flac").getFullPathName(), out, "the input is truncated" },
        { file ("lateDamaged.flac").getFullPathName(), out, "the input is truncated or damaged" },
        { file ("lateCut.ogg").getFullPathName(), out, "the input is truncated" },
        { file ("lateDamaged.ogg").getFullPathName(), out, "the input is damaged" },
        { file ("quad.wav").getFullPathName(), out, "unsupported channel count" },
        { file ("good.wav").getFullPathName(), file ("nowhere/out.wav").getFullPathName(), "does not exist" },
        // Refused before the input is read, which would be refused too.
        { file ("cut.wav").getFullPathName(), file ("folder.wav").getFullPathName(), "the output " + file ("folder.wav").getFullPathName() + " is a folder" },
        { file ("good.wav").getFullPathName(), file ("good.wav").getFullPathName(), "overwrite the input" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input + " -> " + c.output);
        const auto result = runTool ({ c.input, c.output });
        EXPECT_NE (result.status, 0);
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "one line: " << result.output;
        EXPECT_FALSE (file ("out.wav").existsAsFile());
    }

    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.part").size(), 0);
    EXPECT_TRUE (file ("good.wav").existsAsFile());
}

namespace
{
    /** The CRC of an Ogg page (most significant bit first, from 0), with its
        own four bytes at 22 read as zero. */
    juce::uint32 oggPageChecksum (const juce::uint8* page, size_t size)
    {
        juce::uint32 crc = 0;

        for (size_t i = 0; i < size; ++i)
        {
            crc ^= static_cast<juce::uint32> (i >= 22 && i < 26 ? 0 : page[i]) << 24;

            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }

        return crc;
    }

    /** Sets the position an Ogg file's last page states, its checksum made
        right again, as a damaged but consistent file would have it. */
    void setLastOggPosition (juce::MemoryBlock& data, juce::int64 position)
    {
        auto* bytes = static_cast<juce::uint8*> (data.getData());
        size_t last = 0;

        for (size_t at = 0; at + 27 <= data.getSize();)
        {
            last = at;
            auto size = 27u + bytes[at + 26];

            for (int s = 0; s < bytes[at + 26]; ++s)
                size += bytes[at + 27 + static_cast<size_t> (s)];

            at += size;
        }

        for (int b = 0; b < 8; ++b)
            bytes[last + 6 + static_cast<size_t> (b)] = static_cast<juce::uint8> (static_cast<juce::uint64> (position) >> (8 * b));

        const auto pageSize = data.getSize() - last;
        const auto crc = oggPageChecksum (bytes + last, pageSize);

        for (int b = 0; b < 4; ++b)
            bytes[last + 22 + static_cast<size_t> (b)] = static_cast<juce::uint8> (crc >> (8 * b));
    }

    /** Sets the 36-bit total of samples a FLAC file's stream information
        states. */
    void setFlacStatedLength (juce::MemoryBlock& data, juce::int64 length)
    {
        // "fLaC", the block's 4-byte header, then 13 bytes before the total's
        // top 4 bits.
        auto* info = static_cast<juce::uint8*> (data.getData()) + 8;
        info[13] = static_cast<juce::uint8> ((info[13] & 0xf0) | ((length >> 32) & 0x0f));

        for (int b = 0; b < 4; ++b)
            info[14 + b] = static_cast<juce::uint8> (length >> (8 * (3 - b)));
    }
}

TEST_F (RenderTest, StopsAtTheRealEndWhateverLengthAFileStates)
{
    // Three seconds at 44.1 kHz, as the damaged files found in the wild held
    // while stating 26 and 14 hours.
    constexpr double rate = 44100.0;
    constexpr juce::int64 frames = 3 * 44100;
    juce::FlacAudioFormat flacFormat;
    juce::OggVorbisAudioFormat oggFormat;
    write (file ("good.flac"), signal (2, frames), rate, 16, flacFormat);
    write (file ("good.ogg"), signal (2, frames), rate, 32, oggFormat);
    const auto goodOgg = read (file ("good.ogg"));

    struct Case
    {
        const char* source;
        juce::int64 stated;
        const char* message; // empty when it renders
        juce::int64 framesWritten;
    };

    const auto tail = juce::int64 { 44100 }; // --tail 1
    const Case cases[] = {
        { "good.flac", juce::int64 { 1 } << 32, "the input is truncated: ", 0 },
        { "good.flac", (juce::int64 { 1 } << 36) - 1, "the input is truncated: ", 0 },
        { "good.flac", 4127327436, "the input is truncated: ", 0 },
        { "good.flac", 2188492753, "the input is truncated: ", 0 },
        { "good.flac", frames + 1, "the input is truncated: ", 0 },
        { "good.flac", 0, "", frames + tail },
        // The stream goes on past what it states: the rest is not read, and
        // the checksum of the whole no longer matches.
        { "good.flac", frames / 2, "the input is truncated or damaged (its audio does not match its checksum): ", 0 },
        { "good.ogg", juce::int64 { 1 } << 40, "the input is truncated: ", 0 },
        { "good.ogg", frames + 3600 * 44100, "the input is truncated: ", 0 },
        { "good.ogg", frames / 2, "the input is damaged (it holds more audio than it states): ", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.source) + " stating " + juce::String (c.stated));
        const auto extension = file (c.source).getFileExtension();
        juce::MemoryBlock data;
        file (c.source).loadFileAsData (data);

        if (extension == ".flac")
            setFlacStatedLength (data, c.stated);
        else
            setLastOggPosition (data, c.stated);

        const auto in = file ("stated" + extension);
        in.replaceWithData (data.getData(), data.getSize());
        const auto out = file ("out.wav");
        out.deleteFile();

        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = runTool ({ in.getFullPathName(), out.getFullPathName(), "--tail", "1" });
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0);

        if (*c.message == '\0')
        {
            ASSERT_EQ (result.status, 0) << result.output;
            const auto output = read (out);
            EXPECT_EQ (output.getNumSamples(), c.framesWritten);

            const auto input = extension == ".flac" ? read (file ("good.flac")) : goodOgg;
            juce::AudioBuffer<float> expectedInput (2, static_cast<int> (c.framesWritten - tail));

            for (int ch = 0; ch < 2; ++ch)
                expectedInput.copyFrom (ch, 0, input, ch, 0, expectedInput.getNumSamples());

            EXPECT_EQ (firstDifference (output, process (expectedInput, rate, 1.0)), std::nullopt);
        }
        else
        {
            EXPECT_EQ (result.status, 1);
            EXPECT_EQ (result.output.trim(), "vaskel-render: " + juce::String (c.message) + in.getFullPathName());
            EXPECT_FALSE (out.exists());
        }

        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file left";
    }
}

namespace
{
    /** Sets a field of a WAV file's chunk, little-endian, at offset bytes
        from its tag: its size at 4; in "fmt " the channels at 10, the rate at
        12, the bits at 22. */
    void patchWavChunk (juce::MemoryBlock& data, const char* tag, size_t offset, juce::uint32 value, int bytes)
    {
        auto* start = static_cast<juce::uint8*> (data.getData());
        const auto* found = std::search (start, start + data.getSize(), tag, tag + 4);
        auto* field = start + (found - start) + offset;

        for (int b = 0; b < bytes; ++b)
            field[b] = static_cast<juce::uint8> (value >> (8 * b));
    }
}

TEST_F (RenderTest, EveryNumberThatSizesTheWorkIsBounded)
{
    // Three seconds of 44.1 kHz stereo, whose header is then made to state
    // other numbers: a file or an option sizes the tail, the buffers and the
    // threads only within what audio uses.
    write (file ("good.wav"), signal (2, 3 * 44100), 44100.0, 16);
    juce::MemoryBlock good;
    file ("good.wav").loadFileAsData (good);

    struct Case
    {
        const char* name;
        const char* chunk; // the chunk patched, if any
        size_t offset;
        juce::uint32 value;
        int bytes;
        juce::StringArray options;
        int status;
        juce::String message; // ": " and the input follow a file's refusal
    };

    const Case cases[] = {
        { "rate.wav", "fmt ", 12, 1706630980, 4, {}, 1, "unsupported sample rate 1706630980 Hz (1000 to 768000 Hz)" },
        { "rate.wav", "fmt ", 12, 999, 4, {}, 1, "unsupported sample rate 999 Hz (1000 to 768000 Hz)" },
        { "rate.wav", "fmt ", 12, 768001, 4, {}, 1, "unsupported sample rate 768001 Hz (1000 to 768000 Hz)" },
        { "rate.wav", "fmt ", 12, 0, 4, {}, 1, "the input is damaged (its fmt chunk is out of reason)" },
        { "rate.wav", "fmt ", 12, 1000, 4, {}, 0, "" },
        { "rate.wav", "fmt ", 12, 768000, 4, {}, 0, "" },
        { "channels.wav", "fmt ", 10, 3, 2, {}, 1, "unsupported channel count 3 (mono or stereo only)" },
        { "channels.wav", "fmt ", 10, 0, 2, {}, 1, "the input is damaged (its fmt chunk is out of reason)" },
        { "bits.wav", "fmt ", 22, 48, 2, {}, 1, "unsupported 48-bit samples" },
        { "bits.wav", "fmt ", 22, 0, 2, {}, 1, "unsupported 0-bit samples" },
        { "chunk.wav", "data", 4, 0xfffffff0, 4, {}, 1, "the input is truncated" },
        { "chunk.wav", "fmt ", 4, 0x7ffffff0, 4, {}, 1, "the input is truncated" },
        { "tail.wav", nullptr, 0, 0, 0, { "--tail", "3601" }, 2, "--tail must lie between 0 and 3600 seconds, not 3601" },
        { "block.wav", nullptr, 0, 0, 0, { "--block", "65537" }, 2, "--block must be a whole number from 1 to 65536, not 65537" },
        { "block.wav", nullptr, 0, 0, 0, { "--block", "65536" }, 0, "" },
        { "jobs.wav", nullptr, 0, 0, 0, { "--jobs", "257" }, 2, "--jobs must be a whole number from 1 to 256, not 257" },
    };

    for (const auto& c : cases)
    {
        const auto options = c.options.joinIntoString (" ");
        SCOPED_TRACE (juce::String (c.name) + " stating " + juce::String (c.value) + " " + options);
        auto data = good;

        if (c.chunk != nullptr)
            patchWavChunk (data, c.chunk, c.offset, c.value, c.bytes);

        const auto in = file (c.name), out = file ("out.wav");
        in.replaceWithData (data.getData(), data.getSize());
        out.deleteFile();
        juce::StringArray args { in.getFullPathName(), out.getFullPathName(), "--quiet" };
        args.addArray (c.options);

        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = runTool (args);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        EXPECT_EQ (result.status, c.status) << result.output;

        if (c.status == 0)
        {
            EXPECT_TRUE (out.existsAsFile());
        }
        else
        {
            // Refused before any work: no output, and no time spent on one.
            EXPECT_LT (seconds, 1.0);
            EXPECT_EQ (result.output.trim(), "vaskel-render: " + c.message + (c.status == 1 ? ": " + in.getFullPathName() : juce::String()));
            EXPECT_FALSE (out.exists());
        }

        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file left";
        in.deleteFile();
    }
}
