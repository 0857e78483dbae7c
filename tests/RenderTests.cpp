// vaskel-render as a user runs it: the built tool, its files and its messages.
#include "support/Blocks.h"
#include "support/ChildProgram.h"
#include "support/Compare.h"
#include "support/ProcessorSettings.h"
#include "support/ReferenceChain.h"
#include "support/TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace
{
    // The program's path comes first and each argument stays an element of its own, so a path with
    // spaces in it needs no quoting.
    std::vector<std::string> toolCommand (const juce::StringArray& args)
    {
        std::vector<std::string> command { VASKEL_RENDER_PATH };

        for (const auto& arg : args)
            command.push_back (arg.toStdString());

        return command;
    }

    // runTool fills this by position, so the order of the fields must match the order in its
    // return statement.
    struct Result
    {
        int status;
        juce::String output;
        long peakKilobytes; // the tool's peak resident memory, from the kernel
    };

    // Waits for the tool to end before it collects the output and the peak memory, so both
    // describe the whole run. Five minutes is the longest a run may take, which leaves room for
    // the half-hour render. The options carry limits for the child, such as the file size limit of
    // the full disk test.
    Result runTool (const juce::StringArray& args, const ChildProgram::Options& options = {})
    {
        ChildProgram tool (toolCommand (args), options);
        const auto status = tool.waitForExit (std::chrono::minutes (5));
        return { status, tool.everything(), tool.peakKilobytes() };
    }

    class RenderTest : public ::testing::Test
    {
    protected:
        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

        // The parameters are channels first, then frames, the reverse of the order in which
        // makeSignalBuffer takes them.
        static juce::AudioBuffer<float> signal (int channels, int frames) { return makeSignalBuffer (frames, 5, channels); }

        // Writes a WAV whatever the name of the file says. Tests that need another format, or a
        // repeated signal, call the overload below.
        static void write (const juce::File& f, const juce::AudioBuffer<float>& audio, double rate, int bits)
        {
            juce::WavAudioFormat wav;
            write (f, audio, rate, bits, wav);
        }

        /** The audio, repeated to make a long file without holding it all. */
        static void write (const juce::File& f, const juce::AudioBuffer<float>& audio, double rate, int bits, juce::AudioFormat& format, int repeats = 1)
        {
            // FileOutputStream opens an existing file at its end, so without this a second write
            // to the same name would append to the old audio.
            f.deleteFile();
            auto stream = std::make_unique<juce::FileOutputStream> (f);
            // The writer takes over the stream only if it is created. Until then the unique_ptr
            // keeps the stream, so a failed creation frees it, and the release below must come
            // after the check. The assertion leaves only this helper: the calling test goes on.
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, static_cast<unsigned int> (audio.getNumChannels()), bits, {}, 0));
            ASSERT_NE (writer, nullptr);
            stream.release();

            // The buffer is written end to end, so the file holds repeats times its frames. The
            // writer is destroyed when the function returns, which completes the file before a
            // test hands it to the tool.
            for (int r = 0; r < repeats; ++r)
                ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
        }

        /** Any format the framework reads, known by the content. */
        static juce::AudioBuffer<float> read (const juce::File& f, double* rate = nullptr, int* bits = nullptr, juce::String* format = nullptr)
        {
            // Loads a whole file as float samples, and reports the rate, the bit depth and the
            // format's name to callers that pass a pointer for them.
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::make_unique<juce::FileInputStream> (f)));

            // A file that no registered format recognises, or that is missing, gives a buffer with
            // no channels and no samples rather than a failure here. The comparison in the calling
            // test has to notice it.
            if (reader == nullptr)
                return {};

            if (format != nullptr)
                *format = reader->getFormatName();

            // The length is narrowed to int and all samples are held at once, so this suits short
            // files. The half-hour test opens its own reader instead.
            juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
            if (rate != nullptr)
                *rate = reader->sampleRate;
            if (bits != nullptr)
                *bits = static_cast<int> (reader->bitsPerSample);
            return audio;
        }

        /** The reference chain on the same samples, as the tool should run
            them: a mono file is heard on both sides, and its right side is
            written. */
        static juce::AudioBuffer<float> process (const juce::AudioBuffer<float>& input, double rate, double tailSeconds,
                                                 const ReferenceSettings& settings = knobStartValues)
        {
            // The tail is rounded up to a whole frame. For 100000 frames at 44.1 kHz with a tail
            // of 1 s this is 100000 + 44100 = 144100 frames.
            const auto frames = input.getNumSamples() + static_cast<int> (std::ceil (tailSeconds * rate));
            // 0 for mono and 1 for stereo. With 0, both copies below read the same channel, which
            // puts a mono file on both sides of the chain.
            const auto last = input.getNumChannels() - 1;
            // The vectors start as zeros, so the frames after the input are silence and let the
            // chain's echoes ring out.
            Stereo sound { std::vector<float> (static_cast<size_t> (frames)), std::vector<float> (static_cast<size_t> (frames)) };
            std::copy_n (input.getReadPointer (0), input.getNumSamples(), sound.left.begin());
            std::copy_n (input.getReadPointer (last), input.getNumSamples(), sound.right.begin());

            ReferenceChain reference;
            reference.settings = settings;
            reference.prepare (rate);
            // Works in place: the two vectors hold the input before this call and the output after
            // it.
            reference.process (sound.left.data(), sound.right.data(), frames);

            juce::AudioBuffer<float> audio (input.getNumChannels(), frames);
            // For mono, last is 0 and the right side lands in the only channel. The left side is
            // then skipped, because copying it to channel 0 as well would overwrite the right.
            audio.copyFrom (last, 0, sound.right.data(), frames);
            if (last > 0)
                audio.copyFrom (0, 0, sound.left.data(), frames);
            return audio;
        }

        // Must stay above folder: members are initialised in the order of their declaration, and
        // folder takes its path from temp.
        TempFolder temp;
        const juce::File folder { temp.path.string() };
    };
}

//==============================================================================
TEST_F (RenderTest, SoundsLikeTheReferenceChain)
{
    const auto input = signal (2, 100000);
    // 32-bit float keeps the generated samples exactly, so the reference can start from the buffer
    // in memory instead of reading the file back.
    write (file ("in.wav"), input, 44100.0, 32);

    const auto result = runTool ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--tail", "1", "--quiet" });
    ASSERT_EQ (result.status, 0) << result.output;

    double rate = 0.0;
    int bits = 0;
    const auto output = read (file ("out.wav"), &rate, &bits);
    EXPECT_EQ (rate, 44100.0);
    EXPECT_EQ (bits, 32);
    // The comparison gives nullopt when it finds no difference, and otherwise tells where the
    // first one is.
    EXPECT_EQ (firstDifference (output, process (input, 44100.0, 1.0)), std::nullopt);
}

// The block size may change how the work is divided but not one sample of the result, so each run
// is compared with the same reference, which does not depend on --block.
TEST_F (RenderTest, StreamsTheSameSoundAtEveryBlockSize)
{
    // A length that is a multiple of no block size, nor of the chunks the
    // file is streamed in.
    const auto input = signal (2, 100003);
    write (file ("in.wav"), input, 48000.0, 32);

    // 1 is the smallest block the option accepts, and 64 to 4096 run from small to large blocks.
    for (const auto block : { 1, 64, 512, 4096 })
    {
        SCOPED_TRACE (block);
        // A tail of 0.2 s at 48 kHz adds 9600 frames, so the output has 109603.
        const auto result = runTool ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--block", juce::String (block), "--tail", "0.2" });
        ASSERT_EQ (result.status, 0) << result.output;
        EXPECT_EQ (firstDifference (read (file ("out.wav")), process (input, 48000.0, 0.2)), std::nullopt);
    }
}

// Peak memory must not grow with the length of the file, even when a 16-bit output and a plot are
// made in the same run.
TEST_F (RenderTest, RendersHalfAnHourInSmallMemory)
{
    // Half an hour of 16-bit stereo, written a second at a time: 345 MB.
    constexpr double rate = 48000.0;
    constexpr int seconds = 30 * 60;
    // Only this one second is held in memory. write repeats it 1800 times, which makes 86,400,000
    // frames of 4 bytes each.
    const auto second = signal (2, static_cast<int> (rate));
    juce::WavAudioFormat wav;
    write (file ("long.wav"), second, rate, 16, wav, seconds);

    const auto measured = runTool ({ file ("long.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--bits", "16",
                                     "--plot", file ("plot.png").getFullPathName(), "--quiet" });
    ASSERT_EQ (measured.status, 0);
    // The peak is in kilobytes, so the limit is 64 MB, less than a fifth of the input's size. A
    // tool that held the whole input could not stay below it.
    EXPECT_LE (measured.peakKilobytes, 64 * 1024);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Opened directly because read would load the whole output: two channels of over 86 million
    // floats, nearly 700 MB.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file ("out.wav")));
    ASSERT_NE (reader, nullptr);
    // No --tail was given, so the output carries the default tail of 2 s: 1802 s, or 86,496,000
    // frames.
    EXPECT_EQ (reader->lengthInSamples, static_cast<juce::int64> (rate) * (seconds + 2));

    // The first seconds depend on nothing after them.
    juce::AudioBuffer<float> start (2, 3 * second.getNumSamples());
    // Reads the first three seconds, 144000 frames, from the start of the output.
    reader->read (&start, 0, start.getNumSamples(), 0, true, true);
    juce::AudioBuffer<float> inputStart (2, start.getNumSamples());

    // Rebuilds the start of the long input by laying the same second three times in a row, as
    // write did when it repeated it.
    for (int s = 0; s < 3; ++s)
        for (int c = 0; c < 2; ++c)
            inputStart.copyFrom (c, s * second.getNumSamples(), second, c, 0, second.getNumSamples());

    // The input and the output are 16-bit: the reference starts from the
    // samples the file holds and is compared as the output file holds it.
    write (file ("start.wav"), inputStart, rate, 16);
    // The tail is 0 because the compared stretch ends in the middle of the sound, not at the end
    // of the input. This also makes the expected length equal to that of start.
    write (file ("expected.wav"), process (read (file ("start.wav")), rate, 0.0), rate, 16);
    EXPECT_EQ (firstDifference (start, read (file ("expected.wav"))), std::nullopt);
    EXPECT_TRUE (file ("plot.png").existsAsFile());
}

// The formats are tested under misleading names, such as AIFF and FLAC content in in.wav, so a
// tool that chose its decoder by the extension would fail.
TEST_F (RenderTest, ReadsEveryFormatAndSampleFormatByItsContentNotItsName)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    struct Case
    {
        // A reference to one of the format objects above, which must outlive the cases.
        juce::AudioFormat& format;
        int channels, bits;
        const char* name;
        double rate, tail;
    };

    // Each format under a name that is not its own or none, then every WAV
    // sample format, mono and stereo.
    const Case others[] = {
        { aiff, 2, 16, "in.wav", 44100.0, 0.1 },
        { aiff, 1, 24, "in.aiff", 44100.0, 0.1 },
        { flac, 2, 24, "in.wav", 44100.0, 0.1 },
        { flac, 1, 16, "in.flac", 44100.0, 0.1 },
        { ogg, 2, 32, "in.ogg", 44100.0, 0.1 },
        { ogg, 1, 32, "in", 44100.0, 0.1 },
    };
    // Copied to a vector so that the loop below can add the WAV cases: two channel counts times
    // three depths makes six more, twelve in all.
    std::vector<Case> cases (std::begin (others), std::end (others));

    for (const int channels : { 1, 2 })
        for (const int bits : { 16, 24, 32 })
            cases.push_back ({ wav, channels, bits, "in.wav", 22050.0, 0.0 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.format.getFormatName() + ", " + juce::String (c.channels) + " channels, " + juce::String (c.bits) + " bits, named " + c.name);
        const auto in = file (c.name), out = file ("out.wav");
        write (in, signal (c.channels, 30000), c.rate, c.bits, c.format);
        juce::String formatRead;
        // The reference starts from the decoded file and not from the generated signal, because
        // Ogg Vorbis is lossy and 16-bit and 24-bit files round the samples.
        const auto decoded = read (in, nullptr, nullptr, &formatRead);
        // Makes sure the content really is the intended format before the tool is judged on it.
        ASSERT_EQ (formatRead, c.format.getFormatName());

        const auto result = runTool ({ in.getFullPathName(), out.getFullPathName(), "--tail", juce::String (c.tail) });
        ASSERT_EQ (result.status, 0) << result.output;
        EXPECT_EQ (firstDifference (read (out), process (decoded, c.rate, c.tail)), std::nullopt);
    }
}

// The extension of the output picks its format, unlike the input, which is known by its content.
TEST_F (RenderTest, WritesFlacForAFlacName)
{
    write (file ("in.wav"), signal (2, 20000), 48000.0, 32);

    // FLAC holds the same integers as a WAV of the same depth: 24 bits unless 16 are asked for.
    for (const auto& [bits, options] : { std::pair { 24, juce::StringArray {} }, std::pair { 16, juce::StringArray { "--bits", "16" } } })
    {
        SCOPED_TRACE (bits);
        juce::StringArray flacArgs { file ("in.wav").getFullPathName(), file ("out.flac").getFullPathName() };
        // The WAV needs an explicit depth in both rounds, since its default is 32-bit float and
        // would not hold the same values as a 24-bit FLAC.
        juce::StringArray wavArgs { file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--bits", juce::String (bits) };
        // Adds nothing in the first round, which leaves the tool to choose the 24 bits itself.
        flacArgs.addArray (options);
        ASSERT_EQ (runTool (flacArgs).status, 0);
        ASSERT_EQ (runTool (wavArgs).status, 0);

        int flacBits = 0;
        juce::String format;
        const auto flac = read (file ("out.flac"), nullptr, &flacBits, &format);
        EXPECT_EQ (format, juce::FlacAudioFormat().getFormatName());
        EXPECT_EQ (flacBits, bits);
        // The FLAC is lossless, so both files must decode to identical samples.
        EXPECT_EQ (firstDifference (flac, read (file ("out.wav"))), std::nullopt);
    }
}

TEST_F (RenderTest, WritesIntegerOutputAndBypasses)
{
    const auto input = signal (2, 20000);
    write (file ("in.wav"), input, 48000.0, 32);

    ASSERT_EQ (runTool ({ file ("in.wav").getFullPathName(), file ("out16.wav").getFullPathName(), "--bits", "16" }).status, 0);
    int bits = 0;
    // Called only for the depth, so the returned audio is dropped.
    read (file ("out16.wav"), nullptr, &bits);
    EXPECT_EQ (bits, 16);

    // With no tail the output is as long as the input, and 32-bit float on both sides rounds
    // nothing, so a bypassed render must return the input sample for sample.
    ASSERT_EQ (runTool ({ file ("in.wav").getFullPathName(), file ("dry.wav").getFullPathName(), "--bypass", "--tail", "0" }).status, 0);
    EXPECT_EQ (firstDifference (read (file ("dry.wav")), input), std::nullopt);
}

TEST_F (RenderTest, TakesSettingsAsTheKnobsDo)
{
    write (file ("in.wav"), signal (2, 5000), 48000.0, 32);
    const auto in = file ("in.wav").getFullPathName();
    const auto out = file ("out.wav");

    struct Case
    {
        const char* option;
        const char* value;
        int status;
        const char* message;
    };

    // As the program runs them: taken silently, snapped with a note, refused
    // with exit status 2 and no file (the parser's tests hold every case).
    const Case cases[] = {
        { "--mix", "0", 0, "" },
        { "--mix", "0.456", 0, "snapped to 0.46" },
        { "--mix", "abc", 2, "not a number" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.option) + " " + c.value);
        // The cases share one output name. Without this, a refused case would find the file of the
        // case before it and fail the check that no file exists.
        out.deleteFile();
        const auto result = runTool ({ in, out.getFullPathName(), c.option, c.value, "--tail", "0" });
        EXPECT_EQ (result.status, c.status) << result.output;
        // A file must exist exactly when the run succeeded.
        EXPECT_EQ (out.existsAsFile(), c.status == 0);

        // A value on the grid and in range is taken without a word.
        if (*c.message == '\0')
            EXPECT_TRUE (result.output.isEmpty()) << result.output;
        else
            EXPECT_TRUE (result.output.contains (c.message)) << result.output;
    }

    // A snapped value sounds exactly like the grid value it became: the 46th step
    // of the knob's 32-bit interval, counted in double from 0.
    ASSERT_EQ (runTool ({ in, out.getFullPathName(), "--mix", "0.456", "--tail", "0" }).status, 0);
    // Not the same as writing 0.46f: 46 times the double of 0.01f is about 0.45999999, and the
    // nearest float to that is 0.45999998, one float step below 0.46f. The comparison is exact, so
    // the reference has to reach its value in the same way.
    const auto gridValue = static_cast<float> (46.0 * static_cast<double> (0.01f));
    auto settings = knobStartValues;
    settings.mix = gridValue;
    const auto expected = process (read (file ("in.wav")), 48000.0, 0.0, settings);
    EXPECT_EQ (firstDifference (read (out), expected), std::nullopt);
}

// Each refusal must give one line that names the reason, a status other than 0, and neither an
// output nor a leftover temporary file.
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
        // The first half of the intact file. It is saved before the memset below changes the bytes
        // in memory, so the cut files are shortened but not damaged.
        file (juce::String ("cut") + extension).replaceWithData (whole.getData(), whole.getSize() / 2);
        // Plain samples in WAV and AIFF carry no checksum, so damage among them cannot be
        // detected. Their first 16 bytes are overwritten instead, which destroys the tags that
        // identify the format. FLAC and Ogg are damaged at half their size.
        const auto damageAt = juce::String (extension) == ".wav" || juce::String (extension) == ".aiff" ? 0 : whole.getSize() / 2;
        std::memset (static_cast<char*> (whole.getData()) + damageAt, 0x55, 16);
        file (juce::String ("damaged") + extension).replaceWithData (whole.getData(), whole.getSize());
    }

    // Damage near the end of longer files, found after most of the output
    // has been written.
    const auto longer = signal (2, 48000 * 20);
    // Twenty seconds, or 960000 frames: 3.84 MB of samples in the WAV.
    write (file ("longer.wav"), longer, 48000.0, 16);
    write (file ("longer.flac"), longer, 48000.0, 16, flac);
    write (file ("longer.ogg"), longer, 48000.0, 32, ogg);

    for (const auto* extension : { ".wav", ".flac", ".ogg" })
    {
        juce::MemoryBlock whole;
        file (juce::String ("longer") + extension).loadFileAsData (whole);
        // Drops the last 3000 bytes, which in the WAV are 750 frames of 4 bytes, so nearly all of
        // the audio is still readable before the end is missed.
        file (juce::String ("lateCut") + extension).replaceWithData (whole.getData(), whole.getSize() - 3000);
        // Damages 16 bytes at the place where the cut file ends and keeps the length, so only a
        // check of the content can find it.
        std::memset (static_cast<char*> (whole.getData()) + whole.getSize() - 3000, 0x55, 16);
        file (juce::String ("lateDamaged") + extension).replaceWithData (whole.getData(), whole.getSize());
    }

    // Four channels, for the refusal of anything beyond stereo.
    write (file ("quad.wav"), signal (4, 1000), 48000.0, 16);
    // A folder with the name of a sound file. It serves as an input that is not a file and as an
    // output that cannot be one.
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
        // The exit status alone would not show which check refused the input, so the message is
        // matched too.
        const auto result = runTool ({ c.input, c.output });
        EXPECT_NE (result.status, 0);
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "one line: " << result.output;
        // No case may create this file, so it is never deleted between them, and a file left by
        // one case would fail the next as well.
        EXPECT_FALSE (file ("out.wav").existsAsFile());
    }

    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.part").size(), 0);
    // The last case named this file as both input and output, and it must survive that.
    EXPECT_TRUE (file ("good.wav").existsAsFile());
}

namespace
{
    /** The CRC of an Ogg page (most significant bit first, from 0), with its
        own four bytes at 22 read as zero. */
    juce::uint32 oggPageChecksum (const juce::uint8* page, size_t size)
    {
        // Each byte is mixed into the top of the register and then shifted out bit by bit. When a
        // set bit leaves at the top, the polynomial is mixed in.
        juce::uint32 crc = 0;

        for (size_t i = 0; i < size; ++i)
        {
            // The checksum field, bytes 22 to 25, counts as zero because a page's checksum covers
            // the page it is stored in. So the old value need not be cleared before the new one is
            // computed.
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

        // Walks from page to page to find where the last one starts. It needs an intact file that
        // begins with a page. The condition keeps the 27 header bytes, among them the one at 26
        // read below, inside the data.
        for (size_t at = 0; at + 27 <= data.getSize();)
        {
            last = at;
            // A page is its 27-byte header, a table with as many one-byte lengths as byte 26 says,
            // and a body as long as their sum. Three lengths of 255, 255 and 10 give 27 + 3 + 520
            // = 550 bytes.
            auto size = 27u + bytes[at + 26];

            for (int s = 0; s < bytes[at + 26]; ++s)
                size += bytes[at + 27 + static_cast<size_t> (s)];

            at += size;
        }

        // The position takes eight bytes from offset 6, least significant byte first.
        for (int b = 0; b < 8; ++b)
            bytes[last + 6 + static_cast<size_t> (b)] = static_cast<juce::uint8> (static_cast<juce::uint64> (position) >> (8 * b));

        const auto pageSize = data.getSize() - last;
        // Computed only after the new position is in place, because the checksum covers those
        // bytes. With a stale checksum a decoder would reject the page and never come to judge the
        // stated length.
        const auto crc = oggPageChecksum (bytes + last, pageSize);

        // The checksum is stored least significant byte first, although it is computed from the
        // most significant bit.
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
        // The upper half of this byte belongs to another field and is kept. For a length of 2 to
        // the power of 32 the lower half becomes 1 and the four bytes after it 0.
        info[13] = static_cast<juce::uint8> ((info[13] & 0xf0) | ((length >> 32) & 0x0f));

        // Unlike the Ogg fields, these four bytes go most significant first: b = 0 stores bits 24
        // to 31.
        for (int b = 0; b < 4; ++b)
            info[14 + b] = static_cast<juce::uint8> (length >> (8 * (3 - b)));
    }
}

// A stated length is only a claim. If the audio ends before it or goes on after it, the file is
// refused, and the run must end quickly however large the number is.
TEST_F (RenderTest, StopsAtTheRealEndWhateverLengthAFileStates)
{
    // Three seconds at 44.1 kHz, as the damaged files found in the wild held
    // while stating 26 and 14 hours.
    constexpr double rate = 44100.0;
    // 132300 frames.
    constexpr juce::int64 frames = 3 * 44100;
    juce::FlacAudioFormat flacFormat;
    juce::OggVorbisAudioFormat oggFormat;
    write (file ("good.flac"), signal (2, frames), rate, 16, flacFormat);
    write (file ("good.ogg"), signal (2, frames), rate, 32, oggFormat);
    // Ogg Vorbis does not give back the samples it was made from, so the expected sound has to
    // come from the decoded file.
    const auto goodOgg = read (file ("good.ogg"));

    struct Case
    {
        const char* source;
        juce::int64 stated;
        const char* message; // empty when it renders
        juce::int64 framesWritten;
    };

    const auto tail = juce::int64 { 44100 }; // --tail 1
    // The stated lengths include the largest that FLAC's 36 bits can hold and a single frame too
    // many. A FLAC total of 0 means that the length is unknown, so that file renders in full:
    // 132300 + 44100 = 176400 frames.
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
        // Loaded afresh for each case, so a patch never builds on the one before it.
        file (c.source).loadFileAsData (data);

        if (extension == ".flac")
            setFlacStatedLength (data, c.stated);
        else
            setLastOggPosition (data, c.stated);

        const auto in = file ("stated" + extension);
        in.replaceWithData (data.getData(), data.getSize());
        const auto out = file ("out.wav");
        // Removed so that an output found after the run can only come from this case.
        out.deleteFile();

        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = runTool ({ in.getFullPathName(), out.getFullPathName(), "--tail", "1" });
        // Holds for refused and rendered files alike: three seconds of real audio take little
        // time, while work sized by a stated 26 hours would not.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0);

        if (*c.message == '\0')
        {
            ASSERT_EQ (result.status, 0) << result.output;
            const auto output = read (out);
            EXPECT_EQ (output.getNumSamples(), c.framesWritten);

            // Both come from the unpatched file, so the expected sound does not depend on the
            // false length.
            const auto input = extension == ".flac" ? read (file ("good.flac")) : goodOgg;
            // What is written less the tail, which process adds again from its own argument.
            juce::AudioBuffer<float> expectedInput (2, static_cast<int> (c.framesWritten - tail));

            for (int ch = 0; ch < 2; ++ch)
                expectedInput.copyFrom (ch, 0, input, ch, 0, expectedInput.getNumSamples());

            EXPECT_EQ (firstDifference (output, process (expectedInput, rate, 1.0)), std::nullopt);
        }
        else
        {
            EXPECT_EQ (result.status, 1);
            // The whole output is compared, so any extra line would fail, and the path must be
            // that of the patched file.
            EXPECT_EQ (result.output.trim(), "vaskel-render: " + juce::String (c.message) + in.getFullPathName());
            EXPECT_FALSE (out.exists());
        }

        // The pattern matches names that begin with a dot, as the temporary outputs' names do.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file left";
    }
}

// Stops the tool with each of three signals, once on a single long file and once on a batch in
// which one file is already done. The unfinished outputs must vanish, and the finished one must
// stay.
TEST_F (RenderTest, InterruptedRendersLeaveNothingBehind)
{
    // Long enough that the signal comes while the outputs are being written.
    constexpr double rate = 48000.0;
    const auto second = signal (2, static_cast<int> (rate));
    juce::WavAudioFormat wav;
    // Ten minutes of sound, about 115 MB. The one-second file beside it is done long before, which
    // gives the batch its one complete output.
    write (file ("long.wav"), second, rate, 16, wav, 10 * 60);
    write (file ("short.wav"), second, rate, 16);
    ASSERT_TRUE (file ("long.wav").copyFileTo (file ("long2.wav")));

    const auto path = [this] (const char* name)
    { return file (name).getFullPathName(); };
    // Searches the subfolders too, because a batch writes its temporary files in its output
    // folder.
    const auto parts = [this]
    { return folder.findChildFiles (juce::File::findFiles, true, ".*.part"); };

    struct Case
    {
        juce::StringArray args;
        // Unused places are null, and the loops below skip them. The first case has none that
        // should be complete.
        const char* outputs[2]; // complete when interrupted, then kept
        const char* message;
    };

    const Case cases[] = {
        { { path ("long.wav"), path ("out.wav") }, {}, "interrupted: 0 of 1 files written" },
        { { path ("short.wav"), path ("long.wav"), path ("long2.wav"), "--out-dir", path ("out"), "--jobs", "2" }, { "out/short.wav" }, "interrupted: 1 of 3 files written" },
    };

    for (const auto& c : cases)
    {
        for (const auto signal : { SIGINT, SIGTERM, SIGHUP })
        {
            SCOPED_TRACE (c.args.joinIntoString (" ") + ", signal " + juce::String (signal));
            // Every round starts from an empty output folder, so that neither ready nor the count
            // at the end sees the files of an earlier signal.
            file ("out").deleteRecursively();
            file ("out").createDirectory();
            file ("out.wav").deleteFile();

            // With --quiet the message about the interruption is the only text expected.
            juce::StringArray args { "--quiet" };
            args.addArray (c.args);
            ChildProgram tool (toolCommand (args));

            // Once what should be complete is, and an unfinished output has grown.
            const auto ready = [&]
            {
                for (const auto* output : c.outputs)
                    if (output != nullptr && ! file (output).existsAsFile())
                        return false;

                const auto unfinished = parts();
                // More than 1 MiB in the unfinished file shows that the render is well under way
                // and not merely that its output has been opened.
                return ! unfinished.isEmpty() && unfinished[0].getSize() > (1 << 20);
            };
            // Waits at most 20 s for that state, so a tool that never reaches it cannot hang the
            // test. The signal is sent in either case, and the checks below then judge what
            // happened.
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
            while (! ready() && juce::Time::getMillisecondCounterHiRes() < deadline)
                juce::Thread::sleep (2);

            const auto sent = juce::Time::getMillisecondCounterHiRes();
            ASSERT_TRUE (tool.signal (signal));
            const auto status = tool.waitForExit (std::chrono::seconds (10));
            // The tool must react within half a second, far less than the rest of the render could
            // need. The 10 s above only bound the wait.
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - sent, 500.0);

            // 0 means that the tool ended by itself: it caught the signal and cleaned up instead
            // of being killed by it.
            ASSERT_EQ (tool.endingSignal(), 0);
            // The shell's convention for a program ended by a signal: 130 for SIGINT, 143 for
            // SIGTERM and 129 for SIGHUP.
            EXPECT_EQ (status, 128 + signal);
            EXPECT_EQ (juce::String (tool.everything()).trim(), juce::String ("vaskel-render: ") + c.message);
            EXPECT_TRUE (parts().isEmpty()) << "no temporary file left";

            // What was complete stays, and nothing else is there.
            int complete = 0;
            for (const auto* output : c.outputs)
                if (output != nullptr)
                {
                    ++complete;
                    EXPECT_TRUE (file (output).existsAsFile()) << output;
                }
            // Counts folders and hidden files too, and adds the single render's output. The sum
            // must be 0 for the first case and 1 for the second.
            EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") + (file ("out.wav").exists() ? 1 : 0), complete);
        }
    }
}

TEST_F (RenderTest, AFullDiskSaysSoAndLeavesNothing)
{
    // A file-size limit stands for a full disk: the write fails with the
    // system's reason in the same way, on any machine.
    write (file ("in.wav"), signal (2, 480000), 48000.0, 16);
    ChildProgram::Options fullDisk;
    // 128 KiB. The output needs far more: 480000 frames and the default 2 s tail make 576000
    // frames of 8 bytes, about 4.6 MB, so the limit strikes in the middle of the writing.
    fullDisk.fileSizeLimit = 128 * 1024;
    const auto result = runTool ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() }, fullDisk);

    EXPECT_EQ (result.status, 1);
    // EFBIG is the system's error for a file that grows past the limit. strerror turns it into
    // text here as well, so the expected wording follows the machine.
    EXPECT_EQ (result.output.trim(), "vaskel-render: writing " + file ("out.wav").getFullPathName() + " failed: " + juce::String (std::strerror (EFBIG)));
    EXPECT_FALSE (file ("out.wav").exists());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file left";
}

TEST_F (RenderTest, RendersABatchAndReportsTheFileThatFails)
{
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    write (file ("a.wav"), signal (2, 40000), 48000.0, 16);
    write (file ("b.flac"), signal (1, 30000), 44100.0, 24, flac);
    write (file ("c.aiff"), signal (2, 50000), 48000.0, 24, aiff);
    juce::MemoryBlock whole;
    file ("b.flac").loadFileAsData (whole);
    // Changes only the copy in memory, so b.flac itself stays intact and can be rendered in the
    // same batch.
    std::memset (static_cast<char*> (whole.getData()) + whole.getSize() / 2, 0x55, 16);
    file ("bad.flac").replaceWithData (whole.getData(), whole.getSize());
    file ("out").createDirectory();

    const auto path = [this] (const char* name)
    { return file (name).getFullPathName(); };
    const auto result = runTool ({ path ("a.wav"), path ("bad.flac"), path ("b.flac"), path ("c.aiff"), "--out-dir", path ("out"), "--jobs", "2", "--mix", "0.7" });
    // One failed file makes the whole batch return 1, although the other three are written.
    EXPECT_EQ (result.status, 1);
    EXPECT_EQ (result.output.trim(), "vaskel-render: the input is truncated or damaged (its audio does not match its checksum): " + path ("bad.flac"));

    // Each output as a single call writes it, under the input's name.
    for (const auto& [input, output] : { std::pair { "a.wav", "out/a.wav" }, std::pair { "b.flac", "out/b.flac" }, std::pair { "c.aiff", "out/c.wav" } })
    {
        SCOPED_TRACE (input);
        // Renders the same input alone with the same setting. The extension is taken from the
        // batch's output without its dot, so out/c.wav leads to single.wav.
        ASSERT_EQ (runTool ({ path (input), path ("single.") + file (output).getFileExtension().substring (1), "--mix", "0.7" }).status, 0);
        // Compares the files byte for byte, header included, so running two jobs at once must not
        // alter anything.
        EXPECT_TRUE (file (output).hasIdenticalContentTo (file ("single" + file (output).getFileExtension())));
    }

    EXPECT_FALSE (file ("out/bad.flac").exists());
    // Three of the four inputs. Hidden files are left out here and checked on the next line.
    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 3);
    EXPECT_EQ (file ("out").findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file left";

    // Refused before anything starts: an output onto an input, two inputs onto
    // one output, a folder that is not there.
    struct Case
    {
        juce::StringArray args;
        // 2 when the arguments contradict each other, and 1 when they are sound but the folder is
        // missing.
        int status;
        juce::String message;
    };

    file ("copy").createDirectory();
    file ("a.wav").copyFileTo (file ("copy/a.wav"));
    // In the first two cases b.flac comes first and has no conflict of its own. It must still not
    // be written, which shows that all outputs are checked before the first render begins.
    const Case cases[] = {
        { { path ("b.flac"), path ("copy/a.wav"), "--out-dir", path ("copy") }, 2, "the output would overwrite the input: " + path ("copy/a.wav") },
        { { path ("b.flac"), path ("a.wav"), path ("copy/a.wav"), "--out-dir", path ("out") }, 2, "two inputs would both be written to " + path ("out/a.wav") },
        { { path ("a.wav"), "--out-dir", path ("nowhere") }, 1, "the folder " + path ("nowhere") + " does not exist" },
    };

    // The batch above left its three outputs here, and the loop expects an empty folder after each
    // refusal.
    file ("out").deleteRecursively();
    file ("out").createDirectory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto refused = runTool (c.args);
        EXPECT_EQ (refused.status, c.status);
        EXPECT_EQ (refused.output.trim(), "vaskel-render: " + c.message);
        EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
        EXPECT_FALSE (file ("copy/b.flac").exists());
    }
}

TEST_F (RenderTest, HelpListsEveryOptionWithItsRangeAndDefault)
{
    const auto result = runTool ({ "--help" });
    EXPECT_EQ (result.status, 0);

    // The spaces between name and range are part of the expected text, so the alignment of the
    // help's columns is checked too.
    for (const auto* expected : { "--phase-rate      0.02 to 3.00, default 0.50", "--delay-time      0.01 to 1.00, default 0.30",
                                  "--delay-feedback  0.00 to 0.90, default 0.40", "--mix             0.00 to 1.00, default 0.50",
                                  "--bypass", "--tail", "--block", "--bits", "--plot", "--out-dir", "--jobs", "--quiet" })
        EXPECT_TRUE (result.output.contains (expected)) << expected;
}

TEST_F (RenderTest, PlotsWaveformsAndSpectrograms)
{
    // Half a second of a 1 kHz tone, half a second of silence, two seconds of
    // tail: the input lanes show the tone only, the output lanes its echoes too.
    constexpr double rate = 48000.0, tone = 1000.0;
    juce::AudioBuffer<float> audio (2, 48000);
    // A new AudioBuffer does not clear its samples, and the loop below fills only the first 24000
    // of the 48000 frames.
    audio.clear();

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 24000; ++i)
            audio.setSample (c, i, 0.5f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * tone * i / rate)));

    write (file ("in.wav"), audio, rate, 16);
    const auto result = runTool ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--plot", file ("plot.png").getFullPathName() });
    ASSERT_EQ (result.status, 0) << result.output;

    const auto image = juce::ImageFileFormat::loadFrom (file ("plot.png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1000);
    EXPECT_EQ (image.getHeight(), 840);

    // Four lanes 160 high at y 40, 240, 440 and 640: the input's (blue) and the
    // output's (yellow) waveforms, then their spectrograms; 920 columns from
    // x 40 span the 2.5 s of output.
    constexpr int laneHeight = 160;
    const auto column = [] (double seconds)
    { return 40 + static_cast<int> (seconds / 2.5 * 920.0); };
    // Counts the pixels of exactly this colour in one column of a lane. In a waveform lane that is
    // the height of the drawn wave, and in a spectrogram the number of rows at the floor.
    const auto columnHeight = [&] (double seconds, int top, juce::Colour colour)
    {
        int height = 0;

        for (int y = top; y < top + laneHeight; ++y)
            height += image.getPixelAt (column (seconds), y).getARGB() == colour.getARGB() ? 1 : 0;

        return height;
    };
    const juce::Colour inputColour (0xFF80D8FF), outputColour (0xFFFFFF8D), floorColour (0xFF252528);

    for (const auto t : { 0.1, 0.25, 0.4 })
    {
        EXPECT_GT (columnHeight (t, 40, inputColour), 20) << t;
        EXPECT_GT (columnHeight (t, 240, outputColour), 20) << t;
    }

    // One pixel is allowed because silence may still draw the lane's centre line.
    for (const auto t : { 0.7, 1.2, 2.2 })
        EXPECT_LE (columnHeight (t, 40, inputColour), 1) << "silence at " << t;

    // The first echoes of the sound, 0.3 s on: more than silence's centre line.
    EXPECT_GT (columnHeight (0.7, 240, outputColour), 1);

    // In a spectrogram the tone is the brightest row, where 1 kHz falls on a
    // log scale from 20 Hz to 24 kHz; silence is the floor's colour throughout.
    const auto brightestRowFromBottom = [&] (double seconds, int top)
    {
        // Counted upward from the lane's bottom row, which is 0, because frequency rises upward
        // while y grows downward. A pixel wins only if it is strictly brighter, so among equal
        // rows the uppermost is kept.
        int brightest = 0;

        for (int y = top; y < top + laneHeight; ++y)
            if (image.getPixelAt (column (seconds), y).getPerceivedBrightness() > image.getPixelAt (column (seconds), top + laneHeight - 1 - brightest).getPerceivedBrightness())
                brightest = top + laneHeight - 1 - y;

        return brightest;
    };
    // ln 50 / ln 1200 is about 0.552, which over 160 rows gives row 88 from the bottom.
    const auto toneRow = static_cast<int> (std::log (tone / 20.0) / std::log (rate / 2.0 / 20.0) * laneHeight);

    // Two rows of tolerance, since the tone may fall between two rows or spread into its
    // neighbours.
    EXPECT_NEAR (brightestRowFromBottom (0.25, 440), toneRow, 2);
    EXPECT_NEAR (brightestRowFromBottom (0.25, 640), toneRow, 2);
    EXPECT_NEAR (brightestRowFromBottom (0.7, 640), toneRow, 2) << "the echo";
    // All 160 rows must have exactly the floor's colour, so even faint noise in the silence would
    // fail.
    EXPECT_EQ (columnHeight (1.2, 440, floorColour), laneHeight) << "the input's silence";
    EXPECT_LT (columnHeight (0.7, 640, floorColour), laneHeight) << "the echo in the output";
}

namespace
{
    /** Sets a field of a WAV file's chunk, little-endian, at offset bytes
        from its tag: its size at 4; in "fmt " the channels at 10, the rate at
        12, the bits at 22. */
    void patchWavChunk (juce::MemoryBlock& data, const char* tag, size_t offset, juce::uint32 value, int bytes)
    {
        auto* start = static_cast<juce::uint8*> (data.getData());
        // Finds the first place where the four characters stand, without the string's closing
        // zero. The tag must be in the data: otherwise the search returns the end and the write
        // below would go past it.
        const auto* found = std::search (start, start + data.getSize(), tag, tag + 4);
        // Rebuilt from start because found points to const bytes.
        auto* field = start + (found - start) + offset;

        // Writes the lowest byte first: 1000 in four bytes becomes E8 03 00 00. With two bytes
        // only the lower 16 bits of value are stored.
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
        // Null for the cases that test an option. Their file stays intact, and offset, value and
        // bytes are not used.
        const char* chunk; // the chunk patched, if any
        size_t offset;
        juce::uint32 value;
        int bytes;
        juce::StringArray options;
        int status;
        juce::String message; // ": " and the input follow a file's refusal
    };

    // The limits are tried from both sides where they matter: rates of 1000 and 768000 Hz pass
    // while 999 and 768001 are refused, and a block of 65536 passes while 65537 is refused.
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
        // A copy, so each case patches the intact file and carries only its own false number.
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
            // A refusal with status 1 concerns the file and ends with its path. One with status 2
            // concerns the command line and names no file.
            EXPECT_EQ (result.output.trim(), "vaskel-render: " + c.message + (c.status == 1 ? ": " + in.getFullPathName() : juce::String()));
            EXPECT_FALSE (out.exists());
        }

        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file left";
        in.deleteFile();
    }
}

// The point where memory runs out is not fixed, so the test sweeps 13 limits with two stack sizes
// for both commands, 52 runs, and checks that each ends in one of the two allowed ways.
TEST_F (RenderTest, RunningOutOfMemoryOrThreadsFailsCleanly)
{
    // Under an address-space limit, allocations and thread stacks fail where
    // they fall: each run either completes, or says why in one line, exits 1
    // and leaves nothing, never aborting. One file, and a batch whose workers
    // fail on their own.
    write (file ("a.wav"), signal (2, 5 * 48000), 48000.0, 16);
    ASSERT_TRUE (file ("a.wav").copyFileTo (file ("b.wav")));
    file ("out").createDirectory();

    const auto path = [this] (const char* name)
    { return file (name).getFullPathName(); };
    const juce::StringArray single { path ("a.wav"), path ("out/one.wav") };
    const juce::StringArray batch { path ("a.wav"), path ("b.wav"), "--out-dir", path ("out"), "--jobs", "2" };
    int completed = 0, failed = 0;

    // With the usual 8 MB stacks the threads fail first; with small
    // ones the buffers' allocations do.
    for (const auto* stack : { "8192", "256" })
        for (int megabytes = 20; megabytes <= 80; megabytes += 5)
        {
            for (const auto* args : { &single, &batch })
            {
                SCOPED_TRACE (juce::String (megabytes) + " MB, stack " + stack + ": " + args->joinIntoString (" "));
                // Cleared before each run, so the count of outputs below belongs to this run
                // alone.
                file ("out").deleteRecursively();
                file ("out").createDirectory();

                // The limits set by the shell, which then becomes the program.
                std::vector<std::string> command { "/bin/sh", "-c", "ulimit -s " + std::string (stack) + " && ulimit -v " + std::to_string (megabytes * 1024) + " && exec \"$0\" --quiet \"$@\"", VASKEL_RENDER_PATH };

                // The program's path is the shell's $0, so these become "$@" and reach the tool
                // unchanged. Since exec replaces the shell, the status and signal read below are
                // the tool's own. Both ulimit values are in kilobytes, hence the factor of 1024 on
                // the megabytes.
                for (const auto& arg : *args)
                    command.push_back (arg.toStdString());

                ChildProgram tool (command);
                const auto status = tool.waitForExit (std::chrono::minutes (1));
                const auto lines = juce::StringArray::fromLines (juce::String (tool.everything()).trim());
                // Any signal here would mean a crash or an abort, which no limit may cause.
                EXPECT_EQ (tool.endingSignal(), 0) << lines.joinIntoString ("\n");
                const auto outputs = file ("out").getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*");

                if (status == 0)
                {
                    ++completed;
                    EXPECT_EQ (lines.joinIntoString ("\n"), "");
                    // The single render writes one file and the batch two, so success means that
                    // every output is there.
                    EXPECT_EQ (outputs, args == &single ? 1 : 2);
                }
                else
                {
                    ++failed;
                    EXPECT_EQ (status, 1) << lines.joinIntoString ("\n");
                    EXPECT_FALSE (lines.joinIntoString ("").isEmpty());

                    // A batch may print more than one line, as each worker can fail by itself, but
                    // every line must be one of these two messages.
                    for (const auto& line : lines)
                        EXPECT_TRUE (line == "vaskel-render: out of memory" || line.startsWith ("vaskel-render: cannot start a thread: ")) << line;

                    // A batch keeps what its other worker completed.
                    EXPECT_LT (outputs, args == &single ? 1 : 2);
                }

                EXPECT_EQ (file ("out").findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file left";
            }
        }

    // The limits span both outcomes.
    EXPECT_GT (failed, 0);
    // If all runs had failed, or all had completed, the sweep would have tested only one of the
    // two branches above.
    EXPECT_GT (completed, 0);
}
