#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** What the programs share on the command line: the exit codes, and a table
    of options, one row each, from which the parsing, the --help text and the
    refusal messages all come. A refused argument throws cli::Failure
    (Failure.h) with exit status 2. */
namespace cli
{
    /** The exit codes of every program: done, failed, or refused its command line. */
    enum ExitCode
    {
        exitOk = 0,
        exitFailure = 1,
        exitUsage = 2
    };

    /** One option: its name, what it takes, its help and what it does. */
    struct Option
    {
        juce::String name;                                    // "--tail"
        juce::String valueName;                               // shown after the name in the help ("SECONDS"), if anything
        juce::String needs;                                   // what its value is called when missing ("a value"); empty for a switch
        juce::String help;                                    // its lines in --help; an option with none is not listed
        std::function<void (const juce::String& value)> take; // checks and stores, or throws; a switch gets ""
    };

    /** The options of one program, in groups under headings. */
    struct CommandLine
    {
        struct Section
        {
            juce::String heading;
            std::vector<Option> options;
        };

        std::vector<Section> sections;

        /** Takes an argument that is no option; when unset, such an argument is refused. */
        std::function<void (const juce::String&)> positional;

        /** Set by --help or -h. */
        bool help = false;

        /** Set by --version. */
        bool version = false;

        /** Takes the arguments in order; throws at the first refused. */
        void parse (const juce::StringArray& args);

        /** Every listed option under its heading, then --version and --help. */
        juce::String helpText() const;
    };

    /** An option's action that stores its value as given. */
    std::function<void (const juce::String&)> storeText (juce::String& target);

    /** A switch's action that sets the flag. */
    std::function<void (const juce::String&)> setFlag (bool& target);

    /** What --version prints: the program's name and the product's version. */
    juce::String versionText (const juce::String& program);

    /** Prints the version or the help text when the command line asked for
        either (the version first); returns whether it did, and the program
        then ends. */
    bool answeredHelpOrVersion (bool help, bool version, const juce::String& program, juce::String (*helpText)());

    /** Reads a whole decimal number; anything else, even a text made of a
        number's characters, is refused as "OPTION: not a number: TEXT". */
    double readNumber (const juce::String& option, const juce::String& text);

    /** What takes a number given for a value: the name the caller knows the
        value by (an option, or a Python keyword), the number, and its text as
        given, for the messages. */
    using TakeNumber = std::function<void (const juce::String& name, double value, const juce::String& text)>;

    /** An option that takes a whole decimal number: anything else, even a
        text made of a number's characters, is refused as "NAME: not a number:
        TEXT"; a number goes to take, with the option's name. */
    Option numberOption (const juce::String& name, const juce::String& valueName, const juce::String& help, TakeNumber take);

    /** Stores a number that is whole and from lowest to highest; any other is
        refused as "WHAT must be a whole number from LOWEST to HIGHEST, not TEXT". */
    void takeWholeNumber (const juce::String& what, double value, const juce::String& text, int lowest, int highest, int& out);

    /** A number option that takes a whole number from lowest to highest. */
    Option wholeNumberOption (const juce::String& name,
                              const juce::String& valueName,
                              const juce::String& help,
                              int lowest,
                              int highest,
                              int& target);

    /** The arguments of main() after the program's name. */
    juce::StringArray arguments (int argc, char** argv);
}
