#pragma once

#include "Batch.h"
#include "RenderJob.h"

/** A file to be written, checked before any work: its folder must exist and
    take files, and it must not be a folder itself. Throws cli::Failure. */
juce::File checkedOutputFile (const juce::String& path);

/** The files the run reads and writes, checked before any input is read: no
    output may overwrite any input, nor two inputs share an output, and every
    output must be writable. Throws cli::Failure. */
std::vector<RenderFiles> planRender (const RenderJob& job);
