#pragma once

#include "CommandLine.h"
#include "VaskelProcessor.h"

#include <array>

/** The seven effect settings as command-line options, one per row of the
    settings table, shared by vaskel-render and the headless JACK client.
    Settings are taken as the knobs take them: outside the range is an error,
    between grid steps is snapped to the step. */
struct SettingOptions
{
    SettingOptions();

    /** The value this setting's knob holds after being set to v. */
    static double snap (const VaskelProcessor::SettingInfo& setting, double v);

    /** The settings' options, each storing into this object, which must
        outlive the command line they are part of. */
    cli::CommandLine::Section section();

    /** Takes a value for setting k (typed as text) as its knob would, or
        refuses it (cli::Failure); its messages and notes name the setting as
        the caller does (its option, or a Python keyword). */
    void take (size_t k, const juce::String& name, double value, const juce::String& text);

    /** Stores the settings into a processor's atomics. */
    void applyTo (VaskelProcessor& processor) const;

    /** The settings in force, as the knobs' captions and values. */
    juce::String describe() const;

    /** The settings in knob order, as the options give them (else the defaults). */
    std::array<float, VaskelProcessor::numSettings> values {};
    /** What was snapped to the grid, one line each. */
    juce::StringArray notes;
};
