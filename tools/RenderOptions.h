#pragma once

#include "VaskelProcessor.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

/** The command line of vaskel-render, parsed and checked. Settings are taken as
    the knobs take them: outside the range is an error, between grid steps is
    snapped to the step. */
struct RenderOptions
{
    /** The value this setting's knob holds after being set to v. */
    static double snap (const VaskelProcessor::SettingInfo& setting, double v);

    juce::String input, output, plot, demoInput;
    /** The settings in knob order, as the options give them (else the defaults). */
    std::array<float, VaskelProcessor::numSettings> values {};
    juce::StringArray notes;
    bool bypass = false, quiet = false, help = false;
    double tailSeconds = 2.0;
    int blockSize = 512;
    int bits = 32;

    /** Parses the arguments; on a usage error returns the message. */
    static std::optional<juce::String> parse (const juce::StringArray& args, RenderOptions& result);

    static juce::String helpText();
};
