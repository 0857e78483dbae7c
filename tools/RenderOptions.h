#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

/** The command line of vaskel-render, parsed and checked. Settings are taken as
    the knobs take them: outside the range is an error, between grid steps is
    snapped to the step. */
struct RenderOptions
{
    struct Setting
    {
        const char* option;
        float minimum, maximum, initial;
    };

    // In knob order, with the knobs' ranges and starting values.
    static constexpr std::array<Setting, 7> settings { {
        { "--phase-rate", 0.02f, 3.0f, 0.5f },
        { "--phase-depth", 0.0f, 1.0f, 0.5f },
        { "--flange-rate", 0.02f, 3.0f, 0.3f },
        { "--flange-depth", 0.0f, 1.0f, 0.4f },
        { "--delay-time", 0.01f, 1.0f, 0.3f },
        { "--delay-feedback", 0.0f, 0.9f, 0.4f },
        { "--mix", 0.0f, 1.0f, 0.5f },
    } };

    static constexpr float interval = 0.01f;

    /** The value a knob with this setting's range holds after being set to v. */
    static double snap (const Setting& setting, double v);

    juce::String input, output, plot, demoInput;
    std::array<float, 7> values {};
    juce::StringArray notes;
    bool bypass = false, quiet = false, help = false;
    double tailSeconds = 2.0;
    int blockSize = 512;
    int bits = 32;

    /** Parses the arguments; on a usage error returns the message. */
    static std::optional<juce::String> parse (const juce::StringArray& args, RenderOptions& result);

    static juce::String helpText();
};
