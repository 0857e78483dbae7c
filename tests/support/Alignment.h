#pragma once

#include "support/ReferenceChain.h"

#include <cassert>
#include <cmath>
#include <optional>
#include <vector>

/** Where a host's processing stood when a recorded signal reached the effect.
    The host ran silence through it first: a whole number of periods. Silence
    leaves the delay memory at zero and moves only the oscillators and the
    write position, and only the oscillators matter for what the signal then
    sounds like. */
struct Preroll
{
    long frames = 0;          // of silence before the signal
    float flangePhase = 0.0f; // the flanger's oscillator as the signal met it
};

/** Whether the reference, started with the oscillators where the preroll left
    them, turns the signal into exactly the recording, frame for frame; frames
    compares only the first ones. */
inline bool matches (const ReferenceChain& start, const std::vector<float>& left, const std::vector<float>& right,
                     const std::vector<float>& recordedLeft, const std::vector<float>& recordedRight, size_t frames)
{
    auto chain = start;

    for (size_t i = 0; i < frames; ++i)
    {
        float l = i < left.size() ? left[i] : 0.0f, r = i < right.size() ? right[i] : 0.0f;
        chain.processSample (l, r);

        if (l != recordedLeft[i] || r != recordedRight[i])
            return false;
    }

    return true;
}

/** Finds the preroll, in whole periods of `step` frames and at most
    `maxFrames`, after which the reference turns the signal into exactly the
    recording.

    The silence ran at `early` settings until some moment and at `late` ones
    after it (a window's knobs write their starting values while the audio
    runs, at any frame of a block); with no change, pass the same settings
    twice. The PHASE oscillator must run at the same rate in both: it then
    fixes the number of frames on its own, through the first frame, where the
    flanger still reads silence. The flanger's oscillator lies between where
    all-early and all-late would have taken it; each 32-bit value there (and a
    little around) is tried, and the whole recording decides. */
inline std::optional<Preroll> findPreroll (double rate,
                                           const ReferenceSettings& early,
                                           const ReferenceSettings& late,
                                           const std::vector<float>& left,
                                           const std::vector<float>& right,
                                           const std::vector<float>& recordedLeft,
                                           const std::vector<float>& recordedRight,
                                           long step,
                                           long maxFrames)
{
    assert (early.phaseRate == late.phaseRate);
    const auto changes = early.flangeRate != late.flangeRate;

    ReferenceChain allEarly, allLate;
    allEarly.prepare (rate);
    allEarly.settings = early;
    allLate.prepare (rate);
    allLate.settings = late;

    // The first frame, tried on a chain of its own whose memory stays silent:
    // the one cell it writes is cleared again.
    ReferenceChain firstFrame;
    firstFrame.prepare (rate);
    firstFrame.settings = late;
    const auto firstFrameMatches = [&]
    {
        firstFrame.phasePhase = allLate.phasePhase;
        firstFrame.flangePhase = allLate.flangePhase;
        firstFrame.writePos = allLate.writePos;
        float l = left[0], r = right[0];
        firstFrame.processSample (l, r);
        firstFrame.memoryL[(size_t) allLate.writePos] = firstFrame.memoryR[(size_t) allLate.writePos] = 0.0f;
        return l == recordedLeft[0] && r == recordedRight[0];
    };

    for (long frames = 0; frames <= maxFrames; frames += step)
    {
        if (firstFrameMatches())
        {
            // Rounding along the way, in units in the last place.
            const int margin = changes ? 64 : 0;
            auto phase = std::min (allEarly.flangePhase, allLate.flangePhase);
            auto last = std::max (allEarly.flangePhase, allLate.flangePhase);

            for (int i = 0; i < margin; ++i)
            {
                phase = std::nextafter (phase, -1.0f);
                last = std::nextafter (last, 10.0f);
            }

            for (;; phase = std::nextafter (phase, 10.0f))
            {
                auto start = allLate;
                start.flangePhase = phase;

                if (matches (start, left, right, recordedLeft, recordedRight, std::min<size_t> (4096, recordedLeft.size())) && matches (start, left, right, recordedLeft, recordedRight, recordedLeft.size()))
                    return Preroll { frames, phase };

                if (phase >= last)
                    break;
            }
        }

        for (long i = 0; i < step; ++i)
        {
            float l = 0.0f, r = 0.0f;
            allEarly.processSample (l, r);
            l = r = 0.0f;
            allLate.processSample (l, r);
        }
    }

    return std::nullopt;
}
