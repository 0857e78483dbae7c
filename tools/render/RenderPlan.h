#pragma once

#include "Batch.h"
#include "RenderOptions.h"

/** A run refused before, or stopped during, its work: what to tell the user
    and the exit status. */
struct RenderRefused
{
    juce::String message;
    int status;
};

/** A file to be written, checked before any work: its folder must exist and
    take files, and it must not be a folder itself. Throws RenderRefused. */
juce::File checkedOutputFile (const juce::String& path);

/** The files the run reads and writes, checked before any input is read: no
    output may overwrite any input, nor two inputs share an output, and every
    output must be writable. Throws RenderRefused. */
std::vector<RenderFiles> planRender (const RenderOptions& options);
