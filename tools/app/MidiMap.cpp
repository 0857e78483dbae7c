/*
 * Builds the lookup from controller values to setting values, and words it for display. The
 * constructor works out all 128 values of each setting up front, so that valueOf() is a plain
 * array read on the audio thread.
 */
#include "MidiMap.h"

#include "SettingOptions.h"

MidiMap::MidiMap()
{
    const auto& table = VaskelProcessor::settingTable;

    for (size_t k = 0; k < table.size(); ++k)
    {
        controllers[k] = firstDefaultController + static_cast<int> (k);
        const auto& row = table[k];

        // Value 0 gives the minimum and 127 the maximum.
        for (size_t v = 0; v < 128; ++v)
            values[k][v] = static_cast<float> (SettingOptions::snap (row, row.minimum + (static_cast<double> (row.maximum) - row.minimum) * static_cast<double> (v) / 127.0));
    }
}

juce::String MidiMap::settingName (size_t setting) { return juce::String (VaskelProcessor::settingTable[setting].option).substring (2); }

juce::String MidiMap::controllerList() const
{
    juce::StringArray parts;

    for (size_t k = 0; k < controllers.size(); ++k)
        parts.add (settingName (k) + " " + juce::String (controllers[k]));

    return parts.joinIntoString (", ");
}

juce::String MidiMap::describe() const
{
    return "CC " + controllerList() + (channel == 0 ? juce::String (", any channel") : ", channel " + juce::String (channel));
}
