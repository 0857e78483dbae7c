#pragma once

#include "SettingOptions.h"

/** The command line of vaskel-render, parsed and checked. */
struct RenderOptions
{
    /** One input and its output, or several inputs into one folder. */
    juce::StringArray inputs;
    juce::String output, outDir, plot, demoInput;
    SettingOptions settings;
    bool bypass = false, quiet = false, help = false, version = false;
    double tailSeconds = 2.0;
    int blockSize = 512;
    int bits = 32;
    int jobs = 0; // files rendered at once; 0 for one per core

    /** Parses the arguments; on a usage error returns the message. */
    static cli::Refusal parse (const juce::StringArray& args, RenderOptions& result);

    static juce::String helpText();

private:
    /** The options, each storing into result. */
    static cli::CommandLine commandLine (RenderOptions& result);
};
