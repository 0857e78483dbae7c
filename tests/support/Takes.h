#pragma once

#include "support/JackServer.h"

#include <iostream>

/** How many takes a live test may play before its failure stands. */
constexpr int mostTakes = 5;

/** Plays takes (each a fresh server, client and recording) until one is
    whole: on a loaded machine the server may miss a period, and a recording
    with a gap cannot equal anything. take (n, again) sets again to ask for
    another. */
template <typename Take>
void playTakes (Take&& take)
{
    for (int n = 1; n <= mostTakes; ++n)
    {
        bool again = false;
        take (n, again);

        if (! again)
            return;
    }
}

/** Whether a take that missed deserves another: only when the server fell
    behind during it or the graph skipped a cycle (a period missed leaves a
    gap that no chain can equal), and only so many times. */
inline bool tookAgain (const JackProbe& probe, int take, bool matched)
{
    if (matched || (probe.xrunsDuringTake() == 0 && probe.cyclesSkipped() == 0))
        return false;

    std::cout << "[ take " << take << "   ] " << probe.xrunsDuringTake() << " xruns and " << probe.cyclesSkipped() << " cycles skipped during the take"
              << (take < mostTakes ? ": again" : "") << std::endl;
    return take < mostTakes;
}
