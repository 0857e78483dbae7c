#pragma once

#include "support/Alignment.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>
#include <optional>
#include <thread>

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

/** Where a recording stops being silent: a take shifted by whole periods
    shows here. */
inline size_t firstSound (const std::vector<float>& samples)
{
    return static_cast<size_t> (std::find_if (samples.begin(), samples.end(), [] (float s)
                                              { return s != 0.0f; }) -
                                samples.begin());
}

/** The steps every live take shares around the program under test: the
    test's player and recorder on the server, the server's clock read before
    the program starts, the signal played once the program is connected to
    them, and the preroll that makes the reference equal the recording. */
struct LiveTake
{
    LiveTake (const JackServer& server, Stereo sound, int framesToRecord, std::vector<JackProbe::Message> messages = {})
        : signal (std::move (sound)),
          probe (server, signal.left, signal.right, framesToRecord, std::move (messages)),
          rate (server.rate),
          period (server.period),
          startedAt (probe.ok ? probe.now() : 0)
    {
    }

    /** Waits up to `wait` for the program to connect to the test's ports,
        then plays the signal and records it; whether both happened. */
    bool playOnceConnected (std::chrono::milliseconds wait)
    {
        for (const auto end = std::chrono::steady_clock::now() + wait; ! probe.connected() && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));

        return probe.connected() && probe.playAndRecord (std::chrono::seconds (30));
    }

    /** The preroll, in whole periods and no longer than the program has run,
        after which the reference (at `early` settings, then `late` ones)
        turns the signal into the first `frames` of the recording; `again`
        says whether a take that found none deserves another. A found one is
        reported under `name`. */
    std::optional<Preroll> align (const char* name, const ReferenceSettings& early, const ReferenceSettings& late, int take, bool& again,
                                  size_t frames = std::numeric_limits<size_t>::max())
    {
        const auto mostFrames = static_cast<long> (probe.signalStart() - startedAt);
        const auto cut = std::min (frames, probe.recorded[0].size());
        const std::vector<float> left (probe.recorded[0].begin(), probe.recorded[0].begin() + static_cast<long> (cut));
        const std::vector<float> right (probe.recorded[1].begin(), probe.recorded[1].begin() + static_cast<long> (cut));
        auto preroll = findPreroll (rate, early, late, signal.left, signal.right, left, right, period, mostFrames);
        again = tookAgain (probe, take, preroll.has_value());

        if (preroll.has_value())
            std::cout << "[ preroll  ] " << name << ": " << preroll->frames << " frames of silence (" << preroll->frames / period
                      << " periods) of at most " << mostFrames << ", the flanger's phase then " << preroll->flangePhase << std::endl;
        else if (! again)
            ADD_FAILURE() << name << ": no preroll up to " << mostFrames << " frames makes the reference equal the recording; its first sound is at frame "
                          << firstSound (probe.recorded[0]) << ", the signal's at " << firstSound (signal.left);

        return preroll;
    }

    Stereo signal;
    JackProbe probe;
    double rate;
    int period;
    jack_nframes_t startedAt;
};
