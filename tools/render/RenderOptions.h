#pragma once

#include "RenderJob.h"

/** The command line of vaskel-render, parsed and checked: the job it asks
    for, and what the program does besides rendering. */
struct RenderOptions
{
    RenderJob job;
    juce::String demoInput;
    bool help = false, version = false;

    /** Parses the arguments; throws cli::Failure (exit status 2) for a usage
        error. */
    static RenderOptions parse (const juce::StringArray& args);

    static juce::String helpText();

private:
    /** The options, each storing into result. */
    static cli::CommandLine commandLine (RenderOptions& result);
};
