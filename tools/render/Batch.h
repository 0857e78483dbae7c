#pragma once

#include "Render.h"

#include <vector>

/** Renders every file, a number of them at once, each exactly as it would be
    alone. A file that fails is reported in one line and leaves no output; the
    others go on. On a terminal one line shows the progress of the whole batch.
    Returns how many failed. */
int renderBatch (const RenderOptions& options, const std::vector<RenderFiles>& files, int jobs, bool showProgress);
