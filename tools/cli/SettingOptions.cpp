/*
 * Holds one value per row of the settings table and takes new ones as the knobs would. section()
 * makes an option of each row, whose action ends in take(), which checks the range, snaps, stores
 * and notes any change. applyTo() then hands the values to a processor. The index k means the same
 * setting in the table and in values throughout.
 */
#include "SettingOptions.h"

#include "Failure.h"

#include <cmath>

SettingOptions::SettingOptions()
{
    const auto& table = VaskelProcessor::settingTable;

    for (size_t k = 0; k < table.size(); ++k)
        values[k] = static_cast<float> (snap (table[k], table[k].initial));
}

double SettingOptions::snap (const VaskelProcessor::SettingInfo& setting, double v)
{
    // As the knob's slider does it: the nearest step counted from the minimum.
    return juce::NormalisableRange<double> (setting.minimum, setting.maximum, setting.step).snapToLegalValue (v);
}

cli::CommandLine::Section SettingOptions::section()
{
    cli::CommandLine::Section result { "Settings (as the knobs take them: a value between 0.01 steps is snapped):", {} };
    const auto& table = VaskelProcessor::settingTable;

    for (size_t k = 0; k < table.size(); ++k)
    {
        const auto& s = table[k];
        const juce::String name (s.option);
        const auto help = juce::String (s.minimum, 2) + " to " + juce::String (s.maximum, 2) + ", default " + juce::String (s.initial, 2);

        // The action keeps this object's address, so values taken after a copy or move still land
        // in the original.
        result.options.push_back (cli::numberOption (name, {}, help, [this, k] (const juce::String& what, double value, const juce::String& text)
                                                     { take (k, what, value, text); }));
    }

    return result;
}

void SettingOptions::take (size_t k, const juce::String& name, double value, const juce::String& text)
{
    const auto& row = VaskelProcessor::settingTable[k];

    // Compared as the 32-bit numbers the knob ranges are; a NaN, which no
    // comparison refuses, is refused by name.
    if (! std::isfinite (value) || static_cast<float> (value) < row.minimum || static_cast<float> (value) > row.maximum)
        throw cli::Failure::usage (name + " must lie between " + juce::String (row.minimum, 2) + " and " + juce::String (row.maximum, 2) + ", not " + text);

    // Comes after the range check because snapping also clamps to the range, which would hide a
    // value outside it.
    const auto snapped = snap (row, value);
    values[k] = static_cast<float> (snapped);

    // The tolerance ignores rounding in the last digits: 0.123 becoming 0.12 is noted, 0.3 staying
    // 0.30 is not. A setting given twice keeps the later value but the notes of both.
    if (std::abs (snapped - value) > 1.0e-6)
        notes.add (name + " " + text + " snapped to " + juce::String (snapped, 2) + " (the knob's 0.01 grid)");
}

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
