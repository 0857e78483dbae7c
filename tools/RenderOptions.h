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
    /** The options for the settings, in knob order; their ranges are the knobs'. */
    static constexpr std::array<const char*, VaskelProcessor::numSettings> settingOptions {
        "--phase-rate", "--phase-depth", "--flange-rate", "--flange-depth", "--delay-time", "--delay-feedback", "--mix"
    };

    /** The value a knob with this range holds after being set to v. */
    static double snap (const VaskelProcessor::SettingRange& range, double v);

    juce::String input, output, plot, demoInput;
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
