// vaskel-render's sound: the reference chain's at every block size, in every
// format and setting, in small memory; its help and its plot.
#include "RenderTest.h"

TEST_F (RenderTest, SoundsLikeTheReferenceChain)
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
    EXPECT_EQ (firstDifference (output, process (input, 44100.0, 1.0)), std::nullopt);
}

TEST_F (RenderTest, StreamsTheSameSoundAtEveryBlockSize)
{
    // A length that is a multiple of no block size, nor of the chunks the
    // file is streamed in.
    const auto input = signal (2, 100003);
    write (file ("in.wav"), input, 48000.0, 32);

    for (const auto block : { 1, 64, 512, 4096 })
    {
        SCOPED_TRACE (block);
        const auto result = runTool ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--block", juce::String (block), "--tail", "0.2" });
        ASSERT_EQ (result.status, 0) << result.output;
        EXPECT_EQ (firstDifference (read (file ("out.wav")), process (input, 48000.0, 0.2)), std::nullopt);
    }
}

TEST_F (RenderTest, RendersHalfAnHourInSmallMemory)
{
    // Half an hour of 16-bit stereo, written a second at a time: 345 MB.
    constexpr double rate = 48000.0;
    constexpr int seconds = 30 * 60;
    const auto second = signal (2, static_cast<int> (rate));
    juce::WavAudioFormat wav;
    write (file ("long.wav"), second, rate, 16, wav, seconds);

    const auto measured = runTool ({ file ("long.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--bits", "16",
                                     "--plot", file ("plot.png").getFullPathName(), "--quiet" });
    ASSERT_EQ (measured.status, 0);
    EXPECT_LE (measured.peakKilobytes, 64 * 1024);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file ("out.wav")));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, static_cast<juce::int64> (rate) * (seconds + 2));

    // The first seconds depend on nothing after them.
    juce::AudioBuffer<float> start (2, 3 * second.getNumSamples());
    reader->read (&start, 0, start.getNumSamples(), 0, true, true);
    juce::AudioBuffer<float> inputStart (2, start.getNumSamples());

    for (int s = 0; s < 3; ++s)
        for (int c = 0; c < 2; ++c)
            inputStart.copyFrom (c, s * second.getNumSamples(), second, c, 0, second.getNumSamples());

    // The input and the output are 16-bit: the reference starts from the
    // samples the file holds and is compared as the output file holds it.
    write (file ("start.wav"), inputStart, rate, 16);
    write (file ("expected.wav"), process (read (file ("start.wav")), rate, 0.0), rate, 16);
    EXPECT_EQ (firstDifference (start, read (file ("expected.wav"))), std::nullopt);
    EXPECT_TRUE (file ("plot.png").existsAsFile());
}

TEST_F (RenderTest, ReadsEveryFormatAndSampleFormatByItsContentNotItsName)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    struct Case
    {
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
        const auto decoded = read (in, nullptr, nullptr, &formatRead);
        ASSERT_EQ (formatRead, c.format.getFormatName());

        const auto result = runTool ({ in.getFullPathName(), out.getFullPathName(), "--tail", juce::String (c.tail) });
        ASSERT_EQ (result.status, 0) << result.output;
        EXPECT_EQ (firstDifference (read (out), process (decoded, c.rate, c.tail)), std::nullopt);
    }
}

TEST_F (RenderTest, WritesFlacForAFlacName)
{
    write (file ("in.wav"), signal (2, 20000), 48000.0, 32);

    // FLAC holds the same integers as a WAV of the same depth: 24 bits unless 16 are asked for.
    for (const auto& [bits, options] : { std::pair { 24, juce::StringArray {} }, std::pair { 16, juce::StringArray { "--bits", "16" } } })
    {
        SCOPED_TRACE (bits);
        juce::StringArray flacArgs { file ("in.wav").getFullPathName(), file ("out.flac").getFullPathName() };
        juce::StringArray wavArgs { file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--bits", juce::String (bits) };
        flacArgs.addArray (options);
        ASSERT_EQ (runTool (flacArgs).status, 0);
        ASSERT_EQ (runTool (wavArgs).status, 0);

        int flacBits = 0;
        juce::String format;
        const auto flac = read (file ("out.flac"), nullptr, &flacBits, &format);
        EXPECT_EQ (format, juce::FlacAudioFormat().getFormatName());
        EXPECT_EQ (flacBits, bits);
        EXPECT_EQ (firstDifference (flac, read (file ("out.wav"))), std::nullopt);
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
    const auto expected = process (read (file ("in.wav")), 48000.0, 0.0, settings);
    EXPECT_EQ (firstDifference (read (out), expected), std::nullopt);
}

TEST_F (RenderTest, HelpListsEveryOptionWithItsRangeAndDefault)
{
    const auto result = runTool ({ "--help" });
    EXPECT_EQ (result.status, 0);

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

    for (const auto t : { 0.7, 1.2, 2.2 })
        EXPECT_LE (columnHeight (t, 40, inputColour), 1) << "silence at " << t;

    // The first echoes of the sound, 0.3 s on: more than silence's centre line.
    EXPECT_GT (columnHeight (0.7, 240, outputColour), 1);

    // In a spectrogram the tone is the brightest row, where 1 kHz falls on a
    // log scale from 20 Hz to 24 kHz; silence is the floor's colour throughout.
    const auto brightestRowFromBottom = [&] (double seconds, int top)
    {
        int brightest = 0;

        for (int y = top; y < top + laneHeight; ++y)
            if (image.getPixelAt (column (seconds), y).getPerceivedBrightness() > image.getPixelAt (column (seconds), top + laneHeight - 1 - brightest).getPerceivedBrightness())
                brightest = top + laneHeight - 1 - y;

        return brightest;
    };
    const auto toneRow = static_cast<int> (std::log (tone / 20.0) / std::log (rate / 2.0 / 20.0) * laneHeight);

    EXPECT_NEAR (brightestRowFromBottom (0.25, 440), toneRow, 2);
    EXPECT_NEAR (brightestRowFromBottom (0.25, 640), toneRow, 2);
    EXPECT_NEAR (brightestRowFromBottom (0.7, 640), toneRow, 2) << "the echo";
    EXPECT_EQ (columnHeight (1.2, 440, floorColour), laneHeight) << "the input's silence";
    EXPECT_LT (columnHeight (0.7, 640, floorColour), laneHeight) << "the echo in the output";
}
