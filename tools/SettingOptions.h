#pragma once

#include "VaskelProcessor.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

/** The seven effect settings as command-line options, one per row of the
    settings table, shared by vaskel-render and the headless JACK client.
    Settings are taken as the knobs take them: outside the range is an error,
    between grid steps is snapped to the step. */
struct SettingOptions
{
    SettingOptions();

    /** The value this setting's knob holds after being set to v. */
    static double snap (const VaskelProcessor::SettingInfo& setting, double v);

    /** Reads the number after args[i] into out, moving i on to it. */
    static std::optional<juce::String> readNumber (const juce::StringArray& args, int& i, double& out);

    /** When args[i] names a setting, takes it and its value (moving i on) and
        sets taken; on a bad value returns the message. */
    std::optional<juce::String> take (const juce::StringArray& args, int& i, bool& taken);

    /** Stores the settings into a processor's atomics. */
    void applyTo (VaskelProcessor& processor) const;

    /** The settings in force, as the knobs' captions and values. */
    juce::String describe() const;

    /** The settings' lines of a --help text. */
    static juce::String helpText();

    /** The settings in knob order, as the options give them (else the defaults). */
    std::array<float, VaskelProcessor::numSettings> values {};
    /** What was snapped to the grid, one line each. */
    juce::StringArray notes;
};
