/*
 * Turns the command line of vaskel-render into a filled RenderOptions, and builds the text that
 * --help shows. Parsing is one pass from left to right: the options known here are handled first,
 * anything else is offered to the effect settings, and what those don't take is an unknown option
 * or a file name. Checks that depend on the whole line, such as the number of file names, wait
 * until the pass is over.
 */
#include "RenderOptions.h"

#include <cmath>

// Returns an error message, or nullopt when the line is accepted. The first error ends the parse,
// and fields set before it keep their new values.
std::optional<juce::String> RenderOptions::parse (const juce::StringArray& args, RenderOptions& result)
{
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        double value = 0.0;

        if (arg == "--help" || arg == "-h")
        {
            result.help = true;
        }
        else if (arg == "--bypass")
        {
            result.bypass = true;
        }
        else if (arg == "--quiet")
        {
            result.quiet = true;
        }
        else if (arg == "--plot" || arg == "--write-demo-input")
        {
            // The next argument is taken as the file name whatever it looks like, and the extra
            // step of i keeps it out of the file names below.
            if (i + 1 >= args.size())
                return arg + " needs a file name";

            (arg == "--plot" ? result.plot : result.demoInput) = args[++i];
        }
        else if (arg == "--tail" || arg == "--block" || arg == "--bits")
        {
            if (auto error = SettingOptions::readNumber (args, i, value))
                return error;

            if (arg == "--tail")
            {
                if (value < 0.0 || value > 3600.0)
                    return "--tail must lie between 0 and 3600 seconds, not " + juce::String (value);

                result.tailSeconds = value;
            }
            else if (arg == "--block")
            {
                // The floor comparison refuses fractions such as 512.5, which the cast below would
                // cut to 512.
                if (value < 1.0 || value > 65536.0 || value != std::floor (value))
                    return "--block must be a whole number from 1 to 65536, not " + juce::String (value);

                result.blockSize = static_cast<int> (value);
            }
            else
            {
                if (value != 16.0 && value != 24.0)
                    return "--bits must be 16 or 24 (32-bit float is the default), not " + juce::String (value);

                result.bits = static_cast<int> (value);
            }
        }
        else if (bool taken = false; auto error = result.settings.take (args, i, taken))
        {
            return error;
        }
        else if (! taken && arg.startsWith ("--"))
        {
            // Only a double dash marks an unknown option; an untaken "-x" counts as a file name.
            return "unknown option " + arg + " (see --help)";
        }
        else if (! taken)
        {
            positional.add (arg);
        }
    }

    // Help needs no file names, but an error anywhere on the line has already returned by now.
    if (result.help)
        return std::nullopt;

    // Writing the demo signal can stand alone; with one file name beside it, the count below still
    // fails.
    if (result.demoInput.isNotEmpty() && positional.isEmpty())
        return std::nullopt;

    if (positional.size() != 2)
        return "expected an input and an output file (see --help)";

    result.input = positional[0];
    result.output = positional[1];
    return std::nullopt;
}

juce::String RenderOptions::helpText()
{
    // Limits and defaults are typed out by hand here, so a change to them must be repeated in this
    // text.
    juce::String text;
    text << "usage: vaskel-render IN OUT [options]\n"
         << "Runs an audio file through the Vaskel effect, as the plug-in would in a host.\n"
         << "IN is a mono or stereo WAV, AIFF, FLAC or Ogg Vorbis file, known by its content.\n"
         << "OUT is written as FLAC when its name ends in .flac, else as WAV.\n\n"
         << SettingOptions::helpText();

    text << "\nOther options:\n"
         << "  --bypass          pass the audio through unchanged\n"
         << "  --tail SECONDS    silence appended so the echo rings out (default 2)\n"
         << "  --block N         frames per processing block (default 512)\n"
         << "  --bits 16|24      integer output without dither (default: 32-bit float WAV,\n"
         << "                    24-bit FLAC)\n"
         << "  --plot FILE.png   draw the input's and output's waveforms and spectrograms\n"
         << "  --quiet           no progress bar\n"
         << "  --write-demo-input FILE.wav\n"
         << "                    write the built-in demo signal (plucks and clicks)\n"
         << "  --help            this text\n";
    return text;
}
