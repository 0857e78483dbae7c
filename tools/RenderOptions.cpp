#include "RenderOptions.h"

#include <cmath>

double RenderOptions::snap (const VaskelProcessor::SettingInfo& setting, double v)
{
    // As the knob's slider does it: the nearest step counted from the minimum.
    return juce::NormalisableRange<double> (setting.minimum, setting.maximum, setting.step).snapToLegalValue (v);
}

std::optional<juce::String> RenderOptions::parse (const juce::StringArray& args, RenderOptions& result)
{
    const auto& table = VaskelProcessor::settingTable;

    for (size_t k = 0; k < table.size(); ++k)
        result.values[k] = static_cast<float> (snap (table[k], table[k].initial));

    juce::StringArray positional;

    const auto number = [&] (int& i, const juce::String& option, double& out) -> std::optional<juce::String>
    {
        if (i + 1 >= args.size())
            return option + " needs a value";

        const auto text = args[++i].trim();
        const auto parsed = text.getDoubleValue();

        if (text.isEmpty() || ! text.containsOnly ("0123456789.-+eE") || ! std::isfinite (parsed))
            return option + ": not a number: " + text;

        out = parsed;
        return std::nullopt;
    };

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
            if (i + 1 >= args.size())
                return arg + " needs a file name";

            (arg == "--plot" ? result.plot : result.demoInput) = args[++i];
        }
        else if (arg == "--tail" || arg == "--block" || arg == "--bits")
        {
            if (auto error = number (i, arg, value))
                return error;

            if (arg == "--tail")
            {
                if (value < 0.0 || value > 3600.0)
                    return "--tail must lie between 0 and 3600 seconds, not " + juce::String (value);

                result.tailSeconds = value;
            }
            else if (arg == "--block")
            {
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
        else if (arg.startsWith ("--"))
        {
            size_t k = 0;

            while (k < table.size() && arg != table[k].option)
                ++k;

            if (k == table.size())
                return "unknown option " + arg + " (see --help)";

            if (auto error = number (i, arg, value))
                return error;

            const auto& s = table[k];

            // Compared as the 32-bit numbers the knob ranges are.
            if (static_cast<float> (value) < s.minimum || static_cast<float> (value) > s.maximum)
                return arg + " must lie between " + juce::String (s.minimum, 2) + " and " + juce::String (s.maximum, 2) + ", not " + args[i];

            const auto snapped = snap (s, value);
            result.values[k] = static_cast<float> (snapped);

            if (std::abs (snapped - value) > 1.0e-6)
                result.notes.add (arg + " " + args[i] + " snapped to " + juce::String (snapped, 2) + " (the knob's 0.01 grid)");
        }
        else
        {
            positional.add (arg);
        }
    }

    if (result.help)
        return std::nullopt;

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
    juce::String text;
    text << "usage: vaskel-render IN.wav OUT.wav [options]\n"
         << "Runs a WAV file through the Vaskel effect, as the plug-in would in a host.\n\n"
         << "Settings (as the knobs take them: a value between 0.01 steps is snapped):\n";

    for (const auto& s : VaskelProcessor::settingTable)
    {
        text << "  " << juce::String (s.option).paddedRight (' ', 18) << juce::String (s.minimum, 2) << " to "
             << juce::String (s.maximum, 2) << ", default " << juce::String (s.initial, 2) << "\n";
    }

    text << "\nOther options:\n"
         << "  --bypass          pass the audio through unchanged\n"
         << "  --tail SECONDS    silence appended so the echo rings out (default 2)\n"
         << "  --block N         frames per processing block (default 512)\n"
         << "  --bits 16|24      integer output without dither (default: 32-bit float)\n"
         << "  --plot FILE.png   draw the input and output waveforms\n"
         << "  --quiet           no progress bar\n"
         << "  --write-demo-input FILE.wav\n"
         << "                    write the built-in demo signal (plucks and clicks)\n"
         << "  --help            this text\n";
    return text;
}
