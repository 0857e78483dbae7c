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

/** Renders every file, the job's number of them at once (one per core if it
    says 0), each exactly as it would be alone. A file that fails, for any
    reason down to a failed allocation, is reported in one line and leaves no
    output; the others go on. On a terminal, unless the job is quiet, one line
    shows the progress of the whole batch. Once shouldStop (asked between
    chunks) says so, the renders under way stop and remove their outputs, and
    no other starts. Throws cli::Failure when not one worker can start. */
BatchOutcome renderBatch (const RenderJob& job, const std::vector<RenderFiles>& files, const std::function<bool()>& shouldStop);
