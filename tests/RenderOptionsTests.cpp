// vaskel-render's command line, parsed directly: what each option sets, and
// the message for each thing it refuses.
#include "RenderOptions.h"

#include <gtest/gtest.h>

namespace
{
    // An absent error becomes an empty string, so an empty error means the arguments were
    // accepted. The options come back after a refusal too, so a caller looks at error before
    // relying on them. Each call overwrites error, which lets a test reuse one string.
    RenderOptions parsed (const juce::StringArray& args, juce::String& error)
    {
        RenderOptions options;
        error = RenderOptions::parse (args, options).value_or (juce::String());
        return options;
    }
}

TEST (RenderOptions, TakesEachOption)
{
    juce::String error;
    const auto o = parsed ({ "in.flac", "out.wav", "--delay-time", "0.45", "--mix", "0.456", "--bypass", "--quiet", "--tail", "1.5",
                             "--block", "64", "--bits", "24", "--plot", "p.png" },
                           error);
    // Stops the test on a refusal, since the values below count only for accepted arguments.
    ASSERT_EQ (error, "");
    EXPECT_EQ (o.input, "in.flac");
    EXPECT_EQ (o.output, "out.wav");
    EXPECT_EQ (o.plot, "p.png");
    EXPECT_TRUE (o.bypass);
    EXPECT_TRUE (o.quiet);
    EXPECT_EQ (o.tailSeconds, 1.5);
    EXPECT_EQ (o.blockSize, 64);
    EXPECT_EQ (o.bits, 24);

    // Knob order: DELAY TIME is the fifth setting, MIX the seventh; the others keep their defaults.
    EXPECT_NEAR (o.settings.values[4], 0.45f, 1.0e-6f);
    // 0.456 lies 45.6 steps of 0.01 above 0, and the nearest whole step, 46, gives 0.46.
    EXPECT_NEAR (o.settings.values[6], 0.46f, 1.0e-6f);
    EXPECT_NEAR (o.settings.values[0], 0.5f, 1.0e-6f);
    // 0.45 is already on the grid and adds no note, so the one note belongs to --mix. The size is
    // asserted first because the next line reads notes[0].
    ASSERT_EQ (o.settings.notes.size(), 1);
    EXPECT_EQ (o.settings.notes[0], "--mix 0.456 snapped to 0.46 (the knob's 0.01 grid)");
}

TEST (RenderOptions, RefusesWithAMessage)
{
    struct Case
    {
        juce::StringArray args;
        const char* message;
    };

    // Several values sit just past a limit, such as 0.91 against 0.90 or block size 0 against 1,
    // so a limit that moves by one step shows up here.
    const Case cases[] = {
        { { "in.wav" }, "expected an input and an output file (see --help)" },
        { { "a.wav", "b.wav", "c.wav" }, "expected an input and an output file (see --help)" },
        { { "a.wav", "b.wav", "--bogus" }, "unknown option --bogus (see --help)" },
        { { "a.wav", "b.wav", "--mix" }, "--mix needs a value" },
        { { "a.wav", "b.wav", "--mix", "x" }, "--mix: not a number: x" },
        { { "a.wav", "b.wav", "--mix", "1.5" }, "--mix must lie between 0.00 and 1.00, not 1.5" },
        { { "a.wav", "b.wav", "--delay-feedback", "0.91" }, "--delay-feedback must lie between 0.00 and 0.90, not 0.91" },
        { { "a.wav", "b.wav", "--tail", "-1" }, "--tail must lie between 0 and 3600 seconds, not -1" },
        { { "a.wav", "b.wav", "--block", "0" }, "--block must be a whole number from 1 to 65536, not 0" },
        { { "a.wav", "b.wav", "--block", "2.5" }, "--block must be a whole number from 1 to 65536, not 2.5" },
        { { "a.wav", "b.wav", "--bits", "8" }, "--bits must be 16 or 24 (32-bit float is the default), not 8" },
        { { "a.wav", "b.wav", "--plot" }, "--plot needs a file name" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        juce::String error;
        // The returned options are dropped, as only the message counts for refused arguments.
        parsed (c.args, error);
        EXPECT_EQ (error, c.message);
    }
}

TEST (RenderOptions, ReadsOnlyWholeDecimalNumbers)
{
    // Texts made of a number's characters, or of another notation, are not
    // numbers: read loosely they would set the setting to 0 or to a prefix.
    for (const auto* option : { "--phase-rate", "--phase-depth", "--flange-rate", "--flange-depth", "--delay-time",
                                "--delay-feedback", "--mix", "--tail" })
    {
        // Texts that begin with a dash, such as "-" and "--", are expected to be taken as the
        // option's value and refused as a number, not reported as an unknown option.
        for (const auto* text : { ".", "-", "+", "e", "1e", "1e+", "inf", "nan", "0x1", "1,5", "1.2.3", "--", "0.5x" })
        {
            SCOPED_TRACE (juce::String (option) + " " + text);
            juce::String error;
            parsed ({ "a.wav", "b.wav", option, text }, error);
            EXPECT_EQ (error, juce::String (option) + ": not a number: " + text);
        }
    }

    // A plus sign, a missing leading zero, an exponent, a trailing zero and a leading space are
    // all accepted: 5e-1 is 5 times 0.1, thus 0.5.
    for (const auto* text : { "0.5", "+0.5", ".5", "5e-1", "0.50", " 0.5" })
    {
        SCOPED_TRACE (text);
        juce::String error;
        EXPECT_NEAR (parsed ({ "a.wav", "b.wav", "--mix", text }, error).settings.values[6], 0.5f, 1.0e-6f);
        EXPECT_EQ (error, "");
    }
}

// A lone in.wav is refused above for want of a second file, but these two options must pass
// without an input or output name.
TEST (RenderOptions, HelpAndTheDemoNeedNoFiles)
{
    juce::String error;
    EXPECT_TRUE (parsed ({ "--help" }, error).help);
    EXPECT_EQ (error, "");
    EXPECT_EQ (parsed ({ "--write-demo-input", "demo.wav" }, error).demoInput, "demo.wav");
    EXPECT_EQ (error, "");
}
