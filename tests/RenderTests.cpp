// vaskel-render as a user runs it: the built tool, its files and its messages.
#include "VaskelProcessor.h"
#include "support/ProcessorSettings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
    struct Result
    {
        int status;
        juce::String output;
    };

    Result runTool (const juce::StringArray& args)
    {
        juce::StringArray command;
        command.add (VASKEL_RENDER_PATH);
        command.addArray (args);
        juce::ChildProcess process;

        if (! process.start (command))
            return { -1, "could not start" };

        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        return { static_cast<int> (process.getExitCode()), output };
    }

    class RenderTest : public ::testing::Test
    {
    protected:
        void SetUp() override { folder.getFile().createDirectory(); }

        juce::File file (const juce::String& name) const { return folder.getFile().getChildFile (name); }

        static juce::AudioBuffer<float> signal (int channels, int frames)
        {
            juce::AudioBuffer<float> audio (channels, frames);
            juce::Random random (5);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < frames; ++i)
                    audio.setSample (c, i, 0.4f * std::sin (0.01f * static_cast<float> (i * (c + 1))) + 0.2f * (random.nextFloat() - 0.5f));

            return audio;
        }

        static void write (const juce::File& f, const juce::AudioBuffer<float>& audio, double rate, int bits)
        {
            f.deleteFile();
            auto stream = std::make_unique<juce::FileOutputStream> (f);
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, static_cast<unsigned int> (audio.getNumChannels()), bits, {}, 0));
            ASSERT_NE (writer, nullptr);
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }

        static juce::AudioBuffer<float> read (const juce::File& f, double* rate = nullptr, int* bits = nullptr)
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (f), true));

            if (reader == nullptr)
                return {};

            juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
            if (rate != nullptr)
                *rate = reader->sampleRate;
            if (bits != nullptr)
                *bits = static_cast<int> (reader->bitsPerSample);
            return audio;
        }

        /** The processor run here on the same samples, as the tool should run it. */
        static juce::AudioBuffer<float> process (const juce::AudioBuffer<float>& input, double rate, double tailSeconds, int blockSize,
                                                 const ReferenceSettings& settings = knobStartValues)
        {
            const auto tail = static_cast<int> (std::ceil (tailSeconds * rate));
            juce::AudioBuffer<float> audio (input.getNumChannels(), input.getNumSamples() + tail);
            audio.clear();
            for (int c = 0; c < input.getNumChannels(); ++c)
                audio.copyFrom (c, 0, input, c, 0, input.getNumSamples());

            VaskelProcessor p;
            applySettings (p, settings);

            const auto layout = input.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            juce::AudioProcessor::BusesLayout buses;
            buses.inputBuses.add (layout);
            buses.outputBuses.add (layout);
            p.setBusesLayout (buses);
            p.prepareToPlay (rate, blockSize);
            juce::MidiBuffer midi;

            for (int start = 0; start < audio.getNumSamples(); start += blockSize)
            {
                juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, juce::jmin (blockSize, audio.getNumSamples() - start));
                p.processBlock (block, midi);
            }

            return audio;
        }

        static bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
        {
            if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
                return false;

            for (int c = 0; c < a.getNumChannels(); ++c)
                if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
                    return false;

            return true;
        }

        juce::TemporaryFile folder;
    };
}

//==============================================================================
TEST_F (RenderTest, AddsNothingToTheProcessorsSound)
{
    const auto input = signal (2, 100000);
    write (file ("in.wav"), input, 44100.0, 32);

    const auto result = runTool ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--tail", "1", "--quiet" });
    ASSERT_EQ (result.status, 0) << result.output;

    double rate = 0.0;
    int bits = 0;
    const auto output = read (file ("out.wav"), &rate, &bits);
    EXPECT_EQ (rate, 44100.0);
    EXPECT_EQ (bits, 32);
    EXPECT_TRUE (identical (output, process (input, 44100.0, 1.0, 512)));
}

TEST_F (RenderTest, ManySmallBlocksEqualOneBigBlock)
{
    write (file ("in.wav"), signal (2, 60000), 48000.0, 32);

    ASSERT_EQ (runTool ({ file ("in.wav").getFullPathName(), file ("small.wav").getFullPathName(), "--block", "17", "--tail", "0.2" }).status, 0);
    ASSERT_EQ (runTool ({ file ("in.wav").getFullPathName(), file ("big.wav").getFullPathName(), "--block", "65536", "--tail", "0.2" }).status, 0);
    EXPECT_TRUE (identical (read (file ("small.wav")), read (file ("big.wav"))));
}

TEST_F (RenderTest, ReadsMonoAndStereoInEveryWavSampleFormat)
{
    for (const int channels : { 1, 2 })
    {
        for (const int bits : { 16, 24, 32 })
        {
            SCOPED_TRACE (juce::String (channels) + " channels, " + juce::String (bits) + " bits");
            const auto in = file ("in.wav"), out = file ("out.wav");
            write (in, signal (channels, 30000), 22050.0, bits);
            const auto decoded = read (in);

            const auto result = runTool ({ in.getFullPathName(), out.getFullPathName(), "--tail", "0" });
            ASSERT_EQ (result.status, 0) << result.output;
            EXPECT_TRUE (identical (read (out), process (decoded, 22050.0, 0.0, 512)));
        }
    }
}

TEST_F (RenderTest, WritesIntegerOutputAndBypasses)
{
    const auto input = signal (2, 20000);
    write (file ("in.wav"), input, 48000.0, 32);

    ASSERT_EQ (runTool ({ file ("in.wav").getFullPathName(), file ("out16.wav").getFullPathName(), "--bits", "16" }).status, 0);
    int bits = 0;
    read (file ("out16.wav"), nullptr, &bits);
    EXPECT_EQ (bits, 16);

    ASSERT_EQ (runTool ({ file ("in.wav").getFullPathName(), file ("dry.wav").getFullPathName(), "--bypass", "--tail", "0" }).status, 0);
    EXPECT_TRUE (identical (read (file ("dry.wav")), input));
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

    const Case cases[] = {
        { "--phase-rate", "0.02", 0, "" },
        { "--phase-rate", "3", 0, "" },
        { "--phase-rate", "0.01", 2, "between 0.02 and 3.00" },
        { "--phase-rate", "3.01", 2, "3.01" },
        { "--phase-depth", "0", 0, "" },
        { "--phase-depth", "1.5", 2, "--phase-depth" },
        { "--flange-rate", "-1", 2, "-1" },
        { "--flange-depth", "1", 0, "" },
        { "--delay-time", "0.01", 0, "" },
        { "--delay-time", "0.005", 2, "between 0.01 and 1.00" },
        { "--delay-time", "1", 0, "" },
        { "--delay-feedback", "0.9", 0, "" },
        { "--delay-feedback", "0.91", 2, "0.91" },
        { "--mix", "0", 0, "" },
        { "--mix", "1.2", 2, "--mix" },
        { "--mix", "0.456", 0, "snapped to 0.46" },
        { "--delay-time", "0.333", 0, "snapped to 0.33" },
        { "--mix", "abc", 2, "not a number" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.option) + " " + c.value);
        out.deleteFile();
        const auto result = runTool ({ in, out.getFullPathName(), c.option, c.value, "--tail", "0" });
        EXPECT_EQ (result.status, c.status) << result.output;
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
    const auto gridValue = static_cast<float> (46.0 * static_cast<double> (0.01f));
    auto settings = knobStartValues;
    settings.mix = gridValue;
    const auto expected = process (read (file ("in.wav")), 48000.0, 0.0, 512, settings);
    EXPECT_TRUE (identical (read (out), expected));
}

TEST_F (RenderTest, BadInputGivesAnErrorAndNoFile)
{
    write (file ("good.wav"), signal (2, 20000), 48000.0, 16);
    file ("text.wav").replaceWithText ("this is not audio at all, just some words");

    juce::MemoryBlock whole;
    file ("good.wav").loadFileAsData (whole);
    file ("cut.wav").replaceWithData (whole.getData(), whole.getSize() / 2);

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
        { file ("text.wav").getFullPathName(), out, "not a WAV file" },
        { file ("cut.wav").getFullPathName(), out, "truncated" },
        { file ("quad.wav").getFullPathName(), out, "unsupported channel count" },
        { file ("good.wav").getFullPathName(), file ("nowhere/out.wav").getFullPathName(), "does not exist" },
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

    EXPECT_EQ (folder.getFile().findChildFiles (juce::File::findFiles, false, "*.part").size(), 0);
    EXPECT_TRUE (file ("good.wav").existsAsFile());
}

TEST_F (RenderTest, HelpListsEveryOptionWithItsRangeAndDefault)
{
    const auto result = runTool ({ "--help" });
    EXPECT_EQ (result.status, 0);

    for (const auto* expected : { "--phase-rate      0.02 to 3.00, default 0.50", "--delay-time      0.01 to 1.00, default 0.30",
                                  "--delay-feedback  0.00 to 0.90, default 0.40", "--mix             0.00 to 1.00, default 0.50",
                                  "--bypass", "--tail", "--block", "--bits", "--plot", "--quiet" })
        EXPECT_TRUE (result.output.contains (expected)) << expected;
}

TEST_F (RenderTest, PlotsBothWaveforms)
{
    // Half a second of sound, half a second of silence, two seconds of tail:
    // the input lane shows the sound only, the output lane its echoes as well.
    auto audio = signal (2, 48000);
    audio.clear (24000, 24000);
    write (file ("in.wav"), audio, 48000.0, 16);
    const auto result = runTool ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--plot", file ("plot.png").getFullPathName() });
    ASSERT_EQ (result.status, 0) << result.output;

    const auto image = juce::ImageFileFormat::loadFrom (file ("plot.png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1000);
    EXPECT_EQ (image.getHeight(), 440);

    // Lanes 160 high at y 40 (input, blue) and y 240 (output, yellow); 920
    // columns from x 40 span the 2.5 s of output.
    const auto columnHeight = [&] (double seconds, int top, juce::Colour colour)
    {
        const auto x = 40 + static_cast<int> (seconds / 2.5 * 920.0);
        int height = 0;

        for (int y = top; y < top + 160; ++y)
            height += image.getPixelAt (x, y).getARGB() == colour.getARGB() ? 1 : 0;

        return height;
    };
    const juce::Colour inputColour (0xFF80D8FF), outputColour (0xFFFFFF8D);

    for (const auto t : { 0.1, 0.25, 0.4 })
    {
        EXPECT_GT (columnHeight (t, 40, inputColour), 20) << t;
        EXPECT_GT (columnHeight (t, 240, outputColour), 20) << t;
    }

    for (const auto t : { 0.7, 1.2, 2.2 })
        EXPECT_LE (columnHeight (t, 40, inputColour), 1) << "silence at " << t;

    // The first echoes of the sound, 0.3 s on: more than silence's centre line.
    EXPECT_GT (columnHeight (0.7, 240, outputColour), 1);
}
