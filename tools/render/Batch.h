#pragma once

#include "Render.h"

#include <functional>
#include <vector>

/** What a batch came to. */
struct BatchOutcome
{
    int written = 0, failed = 0;
    bool stopped = false;
};

/** Renders every file, a number of them at once, each exactly as it would be
    alone. A file that fails is reported in one line and leaves no output; the
    others go on. On a terminal one line shows the progress of the whole batch.
    Once shouldStop (asked between chunks) says so, the renders under way stop
    and remove their outputs, and no other starts. */
BatchOutcome renderBatch (const RenderOptions& options, const std::vector<RenderFiles>& files, int jobs, bool showProgress,
                          const std::function<bool()>& shouldStop);
