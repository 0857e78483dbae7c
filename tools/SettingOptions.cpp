/*
 * Turns option text into settings on the knobs' grid and hands them to a processor. The
 * constructor fills in the defaults, so an option replaces only its own entry. take() finds the
 * option in the settings table, reads its number with readNumber(), checks the range and then
 * snaps. Entry k of values belongs to row k of the table, and applyTo() and describe() rely on
 * that pairing.
 */
#include "SettingOptions.h"

#include <charconv>
#include <cmath>

SettingOptions::SettingOptions()
{
    const auto& table = VaskelProcessor::settingTable;

    // The defaults are snapped too, so they lie on the same grid as values that come from options.
    for (size_t k = 0; k < table.size(); ++k)
        values[k] = static_cast<float> (snap (table[k], table[k].initial));
}

double SettingOptions::snap (const VaskelProcessor::SettingInfo& setting, double v)
{
    // As the knob's slider does it: the nearest step counted from the minimum.
    return juce::NormalisableRange<double> (setting.minimum, setting.maximum, setting.step).snapToLegalValue (v);
}

std::optional<juce::String> SettingOptions::readNumber (const juce::StringArray& args, int& i, double& out)
{
    const auto& option = args[i];

    if (i + 1 >= args.size())
        return option + " needs a value";

    // i moves on before the text is checked, so after a refusal it already stands on the value;
    // out is written only on success.
    const auto text = args[++i].trim();

    // The whole text must be a plain decimal number: a text that merely holds
    // a number's characters (".", "-", "1e") or another notation (hex, "inf",
    // "1,5") is refused rather than read as 0 or as its first digits.
    const auto digits = text.startsWithChar ('+') ? text.substring (1) : text;
    const auto utf8 = digits.toStdString();
    const auto* const end = utf8.data() + utf8.size();
    double parsed = 0.0;
    // from_chars ignores the locale and takes no leading plus, hence the stripping above. For "1e"
    // it reads 1 and stops at the e, so stop differs from end.
    const auto [stop, error] = std::from_chars (utf8.data(), end, parsed, std::chars_format::general);

    if (utf8.empty() || ! digits.containsOnly ("0123456789.-eE") || error != std::errc() || stop != end || ! std::isfinite (parsed))
        return option + ": not a number: " + text;

    out = parsed;
    return std::nullopt;
}

std::optional<juce::String> SettingOptions::take (const juce::StringArray& args, int& i, bool& taken)
{
    const auto& table = VaskelProcessor::settingTable;
    const auto arg = args[i];
    size_t k = 0;

    while (k < table.size() && arg != table[k].option)
        ++k;

    // Set before the number is read, so a bad value still returns with taken true. False means the
    // argument is no setting, and i has not moved.
    taken = k < table.size();

    if (! taken)
        return std::nullopt;

    double value = 0.0;

    if (auto error = readNumber (args, i, value))
        return error;

    const auto& s = table[k];

    // Compared as the 32-bit numbers the knob ranges are.
    if (static_cast<float> (value) < s.minimum || static_cast<float> (value) > s.maximum)
        return arg + " must lie between " + juce::String (s.minimum, 2) + " and " + juce::String (s.maximum, 2) + ", not " + args[i];

    const auto snapped = snap (s, value);
    values[k] = static_cast<float> (snapped);

    // The tolerance keeps rounding in the step arithmetic from causing a note. With 0.01 steps
    // from 0, 0.126 becomes 0.13, which is 0.004 off and is noted.
    if (std::abs (snapped - value) > 1.0e-6)
        notes.add (arg + " " + args[i] + " snapped to " + juce::String (snapped, 2) + " (the knob's 0.01 grid)");

    return std::nullopt;
}

// Each setting is a separate store, so a thread reading meanwhile could see a mix; LiveClient
// calls this before it activates its client.
void SettingOptions::applyTo (VaskelProcessor& processor) const
{
    for (size_t k = 0; k < values.size(); ++k)
        processor.setting (VaskelProcessor::settingTable[k]).store (values[k]);
}

juce::String SettingOptions::describe() const
{
    juce::StringArray parts;

    for (size_t k = 0; k < values.size(); ++k)
        parts.add (juce::String (VaskelProcessor::settingTable[k].caption) + " " + juce::String (values[k], 2));

    return parts.joinIntoString (", ");
}

juce::String SettingOptions::helpText()
{
    juce::String text;
    text << "Settings (as the knobs take them: a value between 0.01 steps is snapped):\n";

    for (const auto& s : VaskelProcessor::settingTable)
    {
        text << "  " << juce::String (s.option).paddedRight (' ', 18) << juce::String (s.minimum, 2) << " to "
             << juce::String (s.maximum, 2) << ", default " << juce::String (s.initial, 2) << "\n";
    }

    return text;
}
