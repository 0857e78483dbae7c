#pragma once

#include "RenderJob.h"

#include <juce_core/juce_core.h>

#include <functional>

/** One input and what is made of it. */
struct RenderFiles
{
    juce::File input, output, plot;
};

/** Thrown by a render's progress callback to stop it: the render removes its
    output and passes the exception on. */
struct RenderStopped
{
};

/** Runs one file through the effect block by block, as a host would, with the
    tail of silence after it (or passes it unchanged when bypassed), streaming
    from the input to the output. Calls progress with the seconds of audio each
    chunk adds; throws cli::Failure, leaving no output, when a file cannot be
    read or written. */
void renderFile (const RenderJob& job, const RenderFiles& files, const std::function<void (double seconds)>& progress);
