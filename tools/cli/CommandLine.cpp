/*
 * Turns the raw arguments of a program into calls on a table of options, and words the help from
 * the same table. arguments() makes strings the framework can hold, parse() finds each one's row
 * and calls its take, and number options go through readNumber() before their value is checked and
 * stored. The store actions hold references to the caller's variables, which must outlive the
 * table. A refusal is thrown part-way, so options before it have already been stored.
 */
#include "CommandLine.h"

#include "Failure.h"

#include <charconv>
#include <cmath>
#include <iostream>

namespace cli
{
    namespace
    {
        /** UTF-8 as the standard has it: each character in its shortest
            form, no surrogate halves, nothing past U+10FFFF. */
        bool isStrictUtf8 (const char* text)
        {
            // Steps a whole character at a time, up to the terminating zero.
            for (const auto* p = reinterpret_cast<const unsigned char*> (text); *p != 0;)
            {
                const auto lead = *p;
                // How many bytes follow the lead byte. 0x80 to 0xbf only continue a character,
                // 0xc0 and 0xc1 could only begin an overlong form, and those above 0xf4 lie past
                // U+10FFFF, so all of these give -1.
                const auto extra = lead < 0x80 ? 0 : lead >= 0xc2 && lead <= 0xdf ? 1
                                                 : lead >= 0xe0 && lead <= 0xef   ? 2
                                                 : lead >= 0xf0 && lead <= 0xf4   ? 3
                                                                                  : -1;

                if (extra < 0)
                    return false;

                // Keeps the lead's payload bits. For 0xc3 0xa9: 0xc3 & 0x3f is 3, and the loop
                // makes (3 << 6) | 0x29 = 0xe9.
                auto code = static_cast<juce::uint32> (lead & (0x7f >> extra));

                for (int i = 1; i <= extra; ++i)
                {
                    // The terminating zero fails this test too, so a character cut short at the
                    // end of the text is never read past.
                    if ((p[i] & 0xc0) != 0x80)
                        return false;

                    code = (code << 6) | (p[i] & 0x3fu);
                }

                const juce::uint32 shortest[] = { 0, 0x80, 0x800, 0x10000 };

                // Indexed by the number of extra bytes: 0xe0 0x80 0x80 decodes to 0, below the
                // 0x800 that three bytes must reach.
                if (code < shortest[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                    return false;

                p += extra + 1;
            }

            return true;
        }

        constexpr int helpColumn = 20;

        juce::String helpRow (const juce::String& left, const juce::String& help)
        {
            // The help starts in its column, or under it when the name is long.
            const auto lead = "  " + left;
            const auto indent = juce::String::repeatedString (" ", helpColumn);
            auto lines = juce::StringArray::fromLines (help);
            // Strictly shorter, so at least one space parts the name from its help: a lead of 19
            // is padded by one, a lead of 20 puts the help on the next line.
            juce::String text = lead.length() < helpColumn ? lead.paddedRight (' ', helpColumn) + lines[0] + "\n"
                                                           : lead + "\n" + indent + lines[0] + "\n";

            for (int i = 1; i < lines.size(); ++i)
                text << indent << lines[i] << "\n";

            return text;
        }
    }

    double readNumber (const juce::String& option, const juce::String& text)
    {
        // A text that merely holds a number's characters (".", "-", "1e") or
        // another notation (hex, "inf", "1,5") is refused rather than read as
        // 0 or as its first digits.
        const auto digits = text.startsWithChar ('+') ? text.substring (1) : text;
        // Held in a named string because the parser works on pointers into it.
        const auto utf8 = digits.toStdString();
        const auto* const end = utf8.data() + utf8.size();
        double parsed = 0.0;
        const auto [stop, error] = std::from_chars (utf8.data(), end, parsed, std::chars_format::general);

        // The parser stops at the first character it cannot use, so "1e" is caught by stop != end.
        // It would accept "inf" and "nan", which the character list refuses, and "1e999" comes
        // back as a range error.
        if (utf8.empty() || ! digits.containsOnly ("0123456789.-eE") || error != std::errc() || stop != end || ! std::isfinite (parsed))
            throw Failure::usage (option + ": not a number: " + text);

        return parsed;
    }

    void CommandLine::parse (const juce::StringArray& args)
    {
        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];

            // Does not end the parsing: a bad argument after --help is still refused.
            if (arg == "--help" || arg == "-h")
            {
                help = true;
                continue;
            }

            if (arg == "--version")
            {
                version = true;
                continue;
            }

            const Option* option = nullptr;

            // The search runs through every row, so if two share a name the last one wins.
            for (const auto& section : sections)
                for (const auto& row : section.options)
                    if (row.name == arg)
                        option = &row;

            if (option == nullptr)
            {
                // Only a double dash marks an unknown option; a text such as "-x" is treated as a
                // positional argument.
                if (arg.startsWith ("--"))
                    throw Failure::usage ("unknown option " + arg + " (see --help)");

                if (! positional)
                    throw Failure::usage ("unexpected argument " + arg + " (see --help)");

                positional (arg);
                continue;
            }

            if (option->needs.isEmpty())
            {
                option->take ({});
                continue;
            }

            // Whatever follows is the value, even if it begins with a dash. Negative numbers need
            // this, and it means that an option name placed there is swallowed as the value.
            if (i + 1 >= args.size() || args[i + 1].trim().isEmpty())
                throw Failure::usage (arg + " needs " + option->needs);

            // The increment also steps over the value, so the loop does not look it up as an
            // option.
            option->take (args[++i].trim());
        }
    }

    juce::String CommandLine::helpText() const
    {
        juce::String text;

        for (const auto& section : sections)
        {
            text << "\n"
                 << section.heading << "\n";

            for (const auto& option : section.options)
                if (option.help.isNotEmpty())
                    text << helpRow (option.name + (option.valueName.isEmpty() ? "" : " " + option.valueName), option.help);
        }

        // These two are handled by parse() itself and have no row in the table, so they are added
        // here.
        return text + helpRow ("--version", "the version") + helpRow ("--help", "this text");
    }

    juce::String versionText (const juce::String& program)
    {
        return program + " " + JucePlugin_VersionString + "\n";
    }

    std::function<void (const juce::String&)> storeText (juce::String& target)
    {
        return [&target] (const juce::String& value)
        { target = value; };
    }

    std::function<void (const juce::String&)> setFlag (bool& target)
    {
        return [&target] (const juce::String&)
        { target = true; };
    }

    bool answeredHelpOrVersion (bool help, bool version, const juce::String& program, juce::String (*helpText)())
    {
        if (version)
            std::cout << versionText (program);
        else if (help)
            std::cout << helpText();

        return help || version;
    }

    Option numberOption (const juce::String& name, const juce::String& valueName, const juce::String& help, TakeNumber take)
    {
        // The name is copied into the action, which is called long after this function's arguments
        // are gone. The original text travels along with the number so that messages can quote
        // what was typed.
        return { name, valueName, "a value", help, [name, take = std::move (take)] (const juce::String& text)
                 { take (name, readNumber (name, text), text); } };
    }

    void takeWholeNumber (const juce::String& what, double value, const juce::String& text, int lowest, int highest, int& out)
    {
        // A NaN passes both range comparisons but differs from its own floor, so it is refused as
        // well. The range is checked before the cast, which is undefined for a double that does
        // not fit an int.
        if (value < lowest || value > highest || value != std::floor (value))
            throw Failure::usage (what + " must be a whole number from " + juce::String (lowest) + " to " + juce::String (highest) + ", not " + text);

        out = static_cast<int> (value);
    }

    Option wholeNumberOption (const juce::String& name,
                              const juce::String& valueName,
                              const juce::String& help,
                              int lowest,
                              int highest,
                              int& target)
    {
        return numberOption (name, valueName, help, [lowest, highest, &target] (const juce::String& what, double value, const juce::String& text)
                             { takeWholeNumber (what, value, text, lowest, highest, target); });
    }

    juce::StringArray arguments (int argc, char** argv)
    {
        juce::StringArray args;

        for (int i = 1; i < argc; ++i)
        {
            // The framework's strings take valid UTF-8 only, and read and free
            // past the end of anything else, some of which its own check lets
            // through. An argument in another encoding has each byte beyond
            // ASCII taken as U+FFFD, so that it names nothing rather than
            // something else.
            const auto* const arg = argv[i];

            if (isStrictUtf8 (arg))
            {
                args.add (juce::CharPointer_UTF8 (arg));
                continue;
            }

            juce::String replaced;

            // Works byte by byte, so even a well-formed character in such an argument is lost:
            // 0xc3 0xa9 becomes two U+FFFD.
            for (const auto* c = arg; *c != 0; ++c)
                replaced += static_cast<unsigned char> (*c) < 0x80 ? static_cast<juce::juce_wchar> (*c) : juce::juce_wchar { 0xfffd };

            args.add (replaced);
        }

        return args;
    }
}
