#pragma once

#include "SettingOptions.h"

/** The command line of vaskel-render, parsed and checked. */
struct RenderOptions
{
    juce::String input, output, plot, demoInput;
    SettingOptions settings;
    bool bypass = false, quiet = false, help = false, version = false;
    double tailSeconds = 2.0;
    int blockSize = 512;
    int bits = 32;

    /** Parses the arguments; on a usage error returns the message. */
    static cli::Refusal parse (const juce::StringArray& args, RenderOptions& result);

    static juce::String helpText();

private:
    /** The options, each storing into result. */
    static cli::CommandLine commandLine (RenderOptions& result);
};
