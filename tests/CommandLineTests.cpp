// Both programs' command lines, parsed directly: what each option sets, and
// the message for each thing they refuse.
#include "Failure.h"
#include "HeadlessOptions.h"
#include "Product.h"
#include "RenderOptions.h"
#include "support/ControllerValues.h"

#include <gtest/gtest.h>

namespace
{
    /** The options a program's parser gives, or none with its refusal's
        message, which is always a usage error. */
    template <typename Options>
    Options parsedBy (const juce::StringArray& args, juce::String& error)
    {
        // Tests pass the same string to several calls, so it is emptied first; a message left by
        // an earlier refusal would otherwise make a later success look refused.
        error = {};

        try
        {
            // Success returns from here with the message still empty, and that is how callers tell
            // an accepted command line from a refused one.
            return Options::parse (args);
        }
        catch (const cli::Failure& refused)
        {
            // A fatal assertion cannot be used in a function that returns a value, so a wrong
            // status is recorded and the message still reaches the caller.
            EXPECT_EQ (refused.status, cli::exitUsage) << refused.what();
            error = refused.message();
            // The options are default-built after a refusal, not those read so far, so a caller
            // should look at the message before trusting any value.
            return {};
        }
    }

    // The result is the whole RenderOptions: the work to do lies in its job member, while help,
    // version and demoInput stand beside it.
    RenderOptions parsed (const juce::StringArray& args, juce::String& error) { return parsedBy<RenderOptions> (args, error); }

    HeadlessOptions parsedHeadless (const juce::StringArray& args, juce::String& error) { return parsedBy<HeadlessOptions> (args, error); }

    /** The refusal of each program for the same options; the renderer's
        arguments begin with its two files. */
    struct Refusals
    {
        juce::String render, headless;
    };

    // Runs the same options through both parsers. The two files put in front for the renderer mean
    // that missing files cannot be what it refuses.
    Refusals refusalsOf (const juce::StringArray& options)
    {
        juce::StringArray renderArgs { "a.wav", "b.wav" };
        renderArgs.addArray (options);
        juce::String render, headless;
        // The parsed options are dropped here and below; a refusal is known by its message alone,
        // and an empty one means the program accepted the options.
        parsed (renderArgs, render);
        parsedHeadless (options, headless);
        return { render, headless };
    }
}

TEST (RenderOptions, TakesEachOption)
{
    juce::String error;
    const auto o = parsed ({ "in.flac", "out.wav", "--delay-time", "0.45", "--mix", "0.456", "--bypass", "--quiet", "--tail", "1.5",
                             "--block", "64", "--bits", "24", "--plot", "p.png" },
                           error)
                       .job;
    // Stops the test on a refusal, since the options would then be mere defaults and the checks
    // below would fail for a misleading reason.
    ASSERT_EQ (error, "");
    EXPECT_EQ (o.inputs, juce::StringArray { "in.flac" });
    EXPECT_EQ (o.output, "out.wav");
    EXPECT_EQ (o.plot, "p.png");
    EXPECT_TRUE (o.bypass);
    EXPECT_TRUE (o.quiet);
    // 1.5 has an exact binary form, so it can be compared for equality; the knob values below,
    // such as 0.45, have none and get a tolerance.
    EXPECT_EQ (o.tailSeconds, 1.5);
    EXPECT_EQ (o.blockSize, 64);
    EXPECT_EQ (o.bits, 24);

    // Knob order: DELAY TIME is the fifth setting, MIX the seventh; the others keep their defaults.
    EXPECT_NEAR (o.settings.values[4], 0.45f, 1.0e-6f);
    // 0.456 is 45.6 steps of 0.01, which rounds to 46 steps, or 0.46. The tolerance is far smaller
    // than one step, so a neighbouring step cannot pass.
    EXPECT_NEAR (o.settings.values[6], 0.46f, 1.0e-6f);
    EXPECT_NEAR (o.settings.values[0], 0.5f, 1.0e-6f);
    // The 0.45 given for the delay time already lies on its grid and leaves no note, so the mix
    // accounts for the only one.
    ASSERT_EQ (o.settings.notes.size(), 1);
    EXPECT_EQ (o.settings.notes[0], "--mix 0.456 snapped to 0.46 (the knob's 0.01 grid)");
}

TEST (RenderOptions, TakesABatchIntoAFolder)
{
    juce::String error;
    // The third input stands after --out-dir and its value, which shows that inputs may be mixed
    // with options and keep their order.
    const auto o = parsed ({ "a.wav", "b.flac", "--out-dir", "out", "c.ogg", "--jobs", "3" }, error).job;
    ASSERT_EQ (error, "");
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    EXPECT_EQ (o.inputs, (juce::StringArray { "a.wav", "b.flac", "c.ogg" }));
    EXPECT_EQ (o.outDir, "out");
    // With --out-dir the second bare argument is another input; without it, as in the in.flac and
    // out.wav test, it is the output.
    EXPECT_EQ (o.output, "");
    EXPECT_EQ (o.jobs, 3);
    // A single input with a folder is accepted too, as a batch of one.
    EXPECT_EQ (parsed ({ "a.wav", "--out-dir", "out" }, error).job.inputs, juce::StringArray { "a.wav" });
    // 0 can stand for no request because the user cannot ask for it: --jobs takes 1 to 256 and
    // refuses 0.
    EXPECT_EQ (parsed ({ "a.wav", "b.wav" }, error).job.jobs, 0) << "one job per core unless asked";
}

TEST (HeadlessOptions, TakesEachOption)
{
    juce::String error;
    const auto o = parsedHeadless ({ "--headless", "--server", "live", "--name", "fx1", "--from", "system", "--to", "a:1,b:2", "--delay-feedback", "0.5" },
                                   error);
    ASSERT_EQ (error, "");
    EXPECT_EQ (o.server, "live");
    EXPECT_EQ (o.name, "fx1");
    EXPECT_EQ (o.from, "system");
    // The list of ports is kept as typed, comma and all; the parser does not split it.
    EXPECT_EQ (o.to, "a:1,b:2");
    EXPECT_NEAR (o.settings.values[5], 0.5f, 1.0e-6f);
    EXPECT_FALSE (o.help);
    // The short form -h sets the same flag as --help, which the command line above left false.
    EXPECT_TRUE (parsedHeadless ({ "--headless", "-h" }, error).help);
}

TEST (HeadlessOptions, TakesTheMidiOptions)
{
    juce::String error;
    const auto defaults = parsedHeadless ({ "--headless" }, error);
    ASSERT_EQ (error, "");
    // The array is indexed by setting in knob order and holds controller numbers, so by default
    // PHASE RATE answers to 102 and MIX to 108.
    EXPECT_EQ (defaults.midi.controllers, (std::array<int, 7> { 102, 103, 104, 105, 106, 107, 108 }));
    // Channel 0 means every channel, as the checks of 0xb0 and 0xb9 at the end show; a chosen
    // channel is counted from 1 to 16.
    EXPECT_EQ (defaults.midi.channel, 0);
    EXPECT_EQ (defaults.midiFrom, "");

    // The settings are named out of knob order to show that each lands in its own place.
    // Controller 0 is a valid choice, so it cannot be used to mean none.
    const auto o = parsedHeadless ({ "--headless", "--midi-from", "keys", "--cc", "mix=20", "--cc", "delay-feedback=21", "--cc", "phase-rate=0", "--midi-channel", "16" }, error);
    ASSERT_EQ (error, "");
    EXPECT_EQ (o.midiFrom, "keys");
    // Three entries change, phase-rate to 0, delay-feedback to 21 and mix to 20, and the other
    // four keep their defaults.
    EXPECT_EQ (o.midi.controllers, (std::array<int, 7> { 0, 103, 104, 105, 106, 21, 20 }));
    EXPECT_EQ (o.midi.channel, 16);
    // This is the lookup in the other direction, from a controller number to the index of its
    // setting.
    EXPECT_EQ (o.midi.settingOf (20), 6);
    // 108 was the default controller of MIX. Moving MIX to 20 frees it, and a controller without a
    // setting gives -1.
    EXPECT_EQ (o.midi.settingOf (108), -1);

    // Control changes on channel 16 only; notes and other messages never.
    EXPECT_TRUE (o.midi.listensTo (0xbf));
    // The upper four bits of a status byte give the kind of message, 0xb for a control change, and
    // the lower four the channel counted from 0. Channel 16 is therefore 0xbf, and 0xb0 is channel
    // 1.
    EXPECT_FALSE (o.midi.listensTo (0xb0));
    EXPECT_FALSE (o.midi.listensTo (0x9f));
    EXPECT_TRUE (defaults.midi.listensTo (0xb0));
    EXPECT_TRUE (defaults.midi.listensTo (0xb9));
    // 0xc0 is a program change on channel 1, turned down for its kind even though every channel is
    // listened to.
    EXPECT_FALSE (defaults.midi.listensTo (0xc0));
}

TEST (HeadlessOptions, ControllerValuesSpanTheKnobsAndSnapToTheirGrid)
{
    const MidiMap map;

    // One index serves the expected values, the settings' table and the map, so all three must
    // stay in knob order.
    for (size_t k = 0; k < controllerValues.size(); ++k)
    {
        SCOPED_TRACE (MidiMap::settingName (k));
        const auto& expected = controllerValues[k];
        const auto setting = static_cast<int> (k);
        EXPECT_EQ (map.valueOf (setting, 0), expected.at0);
        EXPECT_EQ (map.valueOf (setting, 64), expected.at64);
        EXPECT_EQ (map.valueOf (setting, 127), expected.at127);

        // Exactly what the knob holds, the same value the option gives.
        juce::String error;
        const auto option = juce::String (VaskelProcessor::settingTable[k].option);
        // The value is written with two decimals, as fine as the 0.01 grid. The comparison is
        // exact, so the controller and the option must arrive at the very same float, not merely
        // at close ones.
        EXPECT_EQ (map.valueOf (setting, 64), parsedHeadless ({ option, juce::String (expected.at64, 2) }, error).settings.values[k]);
    }
}

TEST (CommandLine, RefusesWithAMessage)
{
    // The settings' refusals are both programs'; the renderer's arguments
    // there begin with its two files. The others are one program's own.
    enum class Parser
    {
        // These rows hold the options alone, because refusalsOf puts the two files in front; rows
        // for the renderer must bring their own files.
        both,
        render,
        headless
    };

    struct Case
    {
        Parser parser;
        juce::StringArray args;
        const char* message;
    };

    // A range's bounds are printed with two decimals but the refused value as it was typed. A
    // value may begin with a dash, as -1 does, and a blank one counts as missing. Controller
    // clashes are judged against the defaults too: mix=102 meets the 102 that phase-rate still
    // holds. Both settings are then named in knob order, whatever the order given.
    const Case cases[] = {
        { Parser::both, { "--bogus" }, "unknown option --bogus (see --help)" },
        { Parser::both, { "--mix" }, "--mix needs a value" },
        { Parser::both, { "--mix", " " }, "--mix needs a value" },
        { Parser::both, { "--mix", "x" }, "--mix: not a number: x" },
        { Parser::both, { "--mix", "1.5" }, "--mix must lie between 0.00 and 1.00, not 1.5" },
        { Parser::both, { "--delay-feedback", "0.91" }, "--delay-feedback must lie between 0.00 and 0.90, not 0.91" },
        { Parser::both, { "--phase-rate", "0.01" }, "--phase-rate must lie between 0.02 and 3.00, not 0.01" },
        { Parser::both, { "--phase-rate", "3.01" }, "--phase-rate must lie between 0.02 and 3.00, not 3.01" },
        { Parser::both, { "--phase-depth", "1.5" }, "--phase-depth must lie between 0.00 and 1.00, not 1.5" },
        { Parser::both, { "--flange-rate", "-1" }, "--flange-rate must lie between 0.02 and 3.00, not -1" },
        { Parser::both, { "--delay-time", "0.005" }, "--delay-time must lie between 0.01 and 1.00, not 0.005" },
        { Parser::both, { "--mix", "1.2" }, "--mix must lie between 0.00 and 1.00, not 1.2" },
        { Parser::headless, { "--headless", "--server" }, "--server needs a name" },
        { Parser::render, { "in.wav" }, "expected an input and an output file, or inputs and --out-dir DIR (see --help)" },
        { Parser::render, { "a.wav", "b.wav", "c.wav" }, "expected an input and an output file, or inputs and --out-dir DIR (see --help)" },
        { Parser::render, { "--out-dir", "out" }, "expected one or more input files with --out-dir (see --help)" },
        { Parser::render, { "a.wav", "b.wav", "--out-dir", "out", "--plot", "p.png" }, "--plot takes one input, not 2" },
        { Parser::render, { "a.wav", "b.wav", "--jobs", "0" }, "--jobs must be a whole number from 1 to 256, not 0" },
        { Parser::render, { "a.wav", "b.wav", "--jobs", "1.5" }, "--jobs must be a whole number from 1 to 256, not 1.5" },
        { Parser::render, { "a.wav", "--out-dir" }, "--out-dir needs a folder" },
        { Parser::render, { "a.wav", "b.wav", "--tail", "-1" }, "--tail must lie between 0 and 3600 seconds, not -1" },
        { Parser::render, { "a.wav", "b.wav", "--block", "0" }, "--block must be a whole number from 1 to 65536, not 0" },
        { Parser::render, { "a.wav", "b.wav", "--block", "2.5" }, "--block must be a whole number from 1 to 65536, not 2.5" },
        { Parser::render, { "a.wav", "b.wav", "--bits", "8" }, "--bits must be 16 or 24 (32-bit float is the default), not 8" },
        { Parser::render, { "a.wav", "b.wav", "--plot" }, "--plot needs a file name" },
        { Parser::headless, { "--headless", "--from", "" }, "--from needs a name" },
        { Parser::headless, { "--headless", "in.wav" }, "unexpected argument in.wav (see --help)" },
        { Parser::headless, { "--headless", "--tail", "2" }, "unknown option --tail (see --help)" },
        { Parser::headless, { "--cc", "mix=128" }, "--cc mix: the controller must be a whole number from 0 to 127, not 128" },
        { Parser::headless, { "--cc", "mix=-1" }, "--cc mix: the controller must be a whole number from 0 to 127, not -1" },
        { Parser::headless, { "--cc", "mix=2.5" }, "--cc mix: the controller must be a whole number from 0 to 127, not 2.5" },
        { Parser::headless, { "--cc", "mix=x" }, "--cc mix: not a number: x" },
        { Parser::headless, { "--cc", "mix" }, "--cc must be SETTING=NUMBER (for example mix=20), not mix" },
        { Parser::headless, { "--cc", "=20" }, "--cc must be SETTING=NUMBER (for example mix=20), not =20" },
        { Parser::headless, { "--cc", "volume=20" }, "--cc: no setting named volume (one of phase-rate, phase-depth, flange-rate, flange-depth, delay-time, delay-feedback, mix)" },
        { Parser::headless, { "--cc", "mix=20", "--cc", "mix=21" }, "--cc: mix is given twice" },
        { Parser::headless, { "--cc", "mix=20", "--cc", "phase-depth=20" }, "--cc: controller 20 is used twice (phase-depth and mix)" },
        { Parser::headless, { "--cc", "mix=102" }, "--cc: controller 102 is used twice (phase-rate and mix)" },
        { Parser::headless, { "--cc" }, "--cc needs a value" },
        { Parser::headless, { "--midi-channel", "0" }, "--midi-channel must be a whole number from 1 to 16, not 0" },
        { Parser::headless, { "--midi-channel", "17" }, "--midi-channel must be a whole number from 1 to 16, not 17" },
        { Parser::headless, { "--midi-from" }, "--midi-from needs a name" },
    };

    for (const auto& c : cases)
    {
        // Names the command line in a failure's report, since all rows share the same few checks.
        SCOPED_TRACE (c.args.joinIntoString (" "));
        juce::String error;

        if (c.parser == Parser::both)
        {
            const auto refusals = refusalsOf (c.args);
            // Both programs must answer with the same words, so a change to a shared message has
            // to reach both.
            EXPECT_EQ (refusals.render, c.message);
            EXPECT_EQ (refusals.headless, c.message);
        }
        else if (c.parser == Parser::render)
        {
            // No row expects an empty message, so a command line that is wrongly accepted fails
            // the comparison below.
            parsed (c.args, error);
            EXPECT_EQ (error, c.message);
        }
        else
        {
            parsedHeadless (c.args, error);
            EXPECT_EQ (error, c.message);
        }
    }
}

TEST (CommandLine, TakesEachRangesEndsAndSnapsBetweenSteps)
{
    struct Case
    {
        const char* option;
        const char* value;
        const char* note; // what the program says of it, if anything
    };

    // The ends of a range belong to it: 0.02 and 3 pass for the phase rate, while the refusals
    // above turn away 0.01 and 3.01. Snapping goes to the nearest step, so 0.456 rises to 0.46 and
    // 0.333 falls to 0.33.
    const Case cases[] = {
        { "--phase-rate", "0.02", "" },
        { "--phase-rate", "3", "" },
        { "--phase-depth", "0", "" },
        { "--flange-depth", "1", "" },
        { "--delay-time", "0.01", "" },
        { "--delay-time", "1", "" },
        { "--delay-feedback", "0.9", "" },
        { "--mix", "0", "" },
        { "--mix", "0.456", "--mix 0.456 snapped to 0.46 (the knob's 0.01 grid)" },
        { "--delay-time", "0.333", "--delay-time 0.333 snapped to 0.33 (the knob's 0.01 grid)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.option) + " " + c.value);
        juce::String error;
        const auto o = parsed ({ "a.wav", "b.wav", c.option, c.value }, error).job;
        EXPECT_EQ (error, "");
        // Joining the notes checks their number and wording at once: no notes give an empty text,
        // and a second note would add a line.
        EXPECT_EQ (o.settings.notes.joinIntoString ("\n"), c.note);
        // The headless parser empties the message before it starts, so the renderer's had to be
        // checked first.
        parsedHeadless ({ c.option, c.value }, error);
        EXPECT_EQ (error, "");
    }
}

TEST (CommandLine, ReadsOnlyWholeDecimalNumbers)
{
    // Texts made of a number's characters, or of another notation, are not
    // numbers: read loosely they would set the setting to 0 or to a prefix.
    for (const auto* option : { "--phase-rate", "--phase-depth", "--flange-rate", "--flange-depth", "--delay-time",
                                "--delay-feedback", "--mix", "--tail" })
    {
        // Some of these, such as inf, nan and 0x1, are numbers to the C library's strtod, and
        // others, such as 1,5 and 0.5x, have a numeric prefix. Even -- is taken as the option's
        // value and refused as a number, not read as another option.
        for (const auto* text : { ".", "-", "+", "e", "1e", "1e+", "inf", "nan", "0x1", "1,5", "1.2.3", "--", "0.5x" })
        {
            SCOPED_TRACE (juce::String (option) + " " + text);
            const auto expected = juce::String (option) + ": not a number: " + text;
            const auto refusals = refusalsOf ({ option, text });
            EXPECT_EQ (refusals.render, expected);

            // --tail belongs to the renderer; the headless program refuses it as an unknown
            // option, with another message.
            if (juce::String (option) != "--tail")
            {
                EXPECT_EQ (refusals.headless, expected);
            }
        }
    }

    // A plus sign, a missing leading digit, an exponent, a trailing zero and a leading space are
    // all accepted: 5e-1 is 5 times 0.1, again 0.5.
    for (const auto* text : { "0.5", "+0.5", ".5", "5e-1", "0.50", " 0.5" })
    {
        SCOPED_TRACE (text);
        juce::String error;
        EXPECT_NEAR (parsed ({ "a.wav", "b.wav", "--mix", text }, error).job.settings.values[6], 0.5f, 1.0e-6f);
        // 0.50 is also the default of --mix, so it is the empty message that shows the text was
        // accepted.
        EXPECT_EQ (error, "");
    }
}

TEST (CommandLine, HelpListsEveryOptionOnce)
{
    const auto render = RenderOptions::helpText();
    const auto headless = HeadlessOptions::helpText();
    const auto count = [] (const juce::String& text, const juce::String& part)
    {
        int n = 0;

        // The search resumes one character after the last find and ends when indexOf returns -1.
        for (auto at = text.indexOf (part); at >= 0; at = text.indexOf (at + 1, part))
            ++n;

        return n;
    };

    // The line break and two spaces in front match an option only where its own entry begins, not
    // where other text mentions it. The space behind it keeps a longer name with the same
    // beginning from counting.
    for (const auto* option : { "--phase-rate", "--mix", "--bypass", "--tail", "--block", "--bits", "--plot", "--quiet", "--write-demo-input", "--version", "--help" })
        EXPECT_EQ (count (render, juce::String ("\n  ") + option + " "), 1) << option;

    // These pieces are compared with their padding and line breaks, so a change to the column
    // widths of the help shows up here.
    for (const auto* line : { "  --mix             0.00 to 1.00, default 0.50\n", "  --server NAME     the JACK server to join",
                              "  --from SOURCE     connect the inputs from a client's first two audio outputs\n"
                              "                    (for example: system), or from ports named A,B\n" })
        EXPECT_TRUE (headless.contains (line)) << line;

    EXPECT_FALSE (headless.contains ("\n  --headless")) << "the switch that chose the mode is no option of it";
}

// A lone in.wav is refused for want of an output, so these three requests must be let through
// before files are demanded.
TEST (RenderOptions, HelpTheVersionAndTheDemoNeedNoFiles)
{
    juce::String error;
    EXPECT_TRUE (parsed ({ "--help" }, error).help);
    EXPECT_EQ (error, "");
    EXPECT_TRUE (parsed ({ "--version" }, error).version);
    EXPECT_EQ (error, "");
    EXPECT_TRUE (parsedHeadless ({ "--version" }, error).version);
    EXPECT_EQ (error, "");
    EXPECT_EQ (cli::versionText ("vaskel-render"), juce::String ("vaskel-render ") + product::version + "\n");
    // The file name is the option's own value and goes to demoInput; it is not counted as an
    // input.
    EXPECT_EQ (parsed ({ "--write-demo-input", "demo.wav" }, error).demoInput, "demo.wav");
    EXPECT_EQ (error, "");
}

// Arguments reach the programs as the system's bytes: UTF-8 as it is, and
// anything else (a name in another encoding, a damaged one) with each byte
// beyond ASCII taken as U+FFFD, never read past its end.
TEST (CommandLine, ArgumentsInAnotherEncodingNameNothing)
{
    // The argument is kept as raw bytes because several rows are not valid UTF-8; the expected
    // text is already decoded.
    struct Case
    {
        std::string bytes;
        juce::String taken;
    };

    const juce::String replacement = juce::String::charToString (0xfffd);
    // Damaged text gives one replacement for each byte, not for each sequence: the two bytes of
    // the overlong slash give two. In the last row 0xf0 announces four bytes but only three remain
    // before the terminator, so a decoder that believed it would run over the end, and the brace
    // must survive.
    const Case cases[] = {
        { "in.wav", "in.wav" },
        { "caf\xc3\xa9.wav", juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9.wav")) },
        { "caf\xe9.wav", "caf" + replacement + ".wav" },                               // Latin-1
        { "\xc0\xaf", replacement + replacement },                                     // an overlong '/'
        { "\xed\xa0\x80", replacement + replacement + replacement },                   // a surrogate half
        { "\xf4\x90\x80\x80", replacement + replacement + replacement + replacement }, // past U+10FFFF
        { "x\xf0\xf8{", "x" + replacement + replacement + "{" },                       // a lead byte cut short
    };

    for (const auto& c : cases)
    {
        // argv needs writable, terminated character arrays, so both texts are copied into local
        // strings that outlive the call.
        std::string program = "vaskel-render", argument = c.bytes;
        char* argv[] = { program.data(), argument.data() };
        // The count of 2 includes the program's name, which is left out of the result.
        EXPECT_EQ (cli::arguments (2, argv), juce::StringArray { c.taken }) << c.bytes;
    }
}
