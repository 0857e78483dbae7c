#pragma once

#include "RenderJob.h"

/** The command line of vaskel-render, parsed and checked: the job it asks
    for, and what the program does besides rendering. */
struct RenderOptions : RenderJob
{
    juce::String demoInput;
    bool help = false, version = false;

    /** Parses the arguments; on a usage error returns the message. */
    static cli::Refusal parse (const juce::StringArray& args, RenderOptions& result);

    static juce::String helpText();

private:
    /** The options, each storing into result. */
    static cli::CommandLine commandLine (RenderOptions& result);
};
