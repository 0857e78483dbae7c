#include "ChainSteps.h"

#include <algorithm>
#include <limits>

// The two ways the chain runs over a block: frame by frame for the shortest
// blocks, and in chunks, one pass per step, for the rest.

namespace vaskel::chain
{
    namespace
    {
        /** Blocks shorter than this run frame by frame, without the passes. */
        constexpr int shortestChunk = 4;

        void runFramesDirectly (const Engine& e, float* left, float* right, int numSamples) noexcept
        {
            // The whole chain, one frame at a time, with the passes' arithmetic: a
            // block of a frame or two costs little more than the frame itself.
            float* const memoryL = e.memoryL;
            float* const memoryR = e.memoryR;
            const auto sr = e.sampleRate;
            const auto length = e.length;

            for (int i = 0; i < numSamples; ++i)
            {
                std::array<float, numSettings> value;

                for (size_t k = 0; k < numSettings; ++k)
                    value[k] = clampSetting (e.settings[k]->load (std::memory_order_relaxed), settingTable[k]);

                const auto valueOf = [&value] (Setting s)
                { return value[static_cast<size_t> (s)]; };

                e.phaseLfoPhase = advanceOscillator (e.phaseLfoPhase, valueOf (Setting::phaseRate));
                e.flangeLfoPhase = advanceOscillator (e.flangeLfoPhase, valueOf (Setting::flangeRate));
                const auto q = phaseGain (valueOf (Setting::phaseDepth), std::sin (e.phaseLfoPhase));
                const auto sweep = flangerSweep (valueOf (Setting::flangeDepth), std::sin (e.flangeLfoPhase));

                const auto w = e.writePos;
                const FrameCells cells { w,
                                         wrapIndex (w - sampleCounts (sr, sweep, flangerTimeScale) - 1, length),
                                         wrapIndex (w - sampleCounts (sr, valueOf (Setting::delayTime), 1.0), length) };
                const auto mixed = runDelayFrame (Float4 { left[i], right[i], 0.0f, 0.0f }, q, valueOf (Setting::delayFeedback), valueOf (Setting::mix), cells, memoryL, memoryR);

                if (right != left)
                    left[i] = softClipSample (mixed[0]);

                right[i] = softClipSample (mixed[1]);
                e.writePos = w + 1 < length ? w + 1 : 0;
            }
        }

        // The vector passes run whole groups of four frames: lanes past the chunk's
        // end hold an earlier chunk's values, which are computed on and never used.

        void readSettings (const Engine& e, int numSamples) noexcept
        {
            auto& values = e.scratch.settings;

            // A copy of the atomics' addresses, which no store below can touch,
            // so they are not read again after each one.
            const auto sources = e.settings;

            // Every setting once per frame, held inside its range.
            for (int i = 0; i < numSamples; i += 4)
            {
#pragma GCC unroll 7
                for (size_t k = 0; k < numSettings; ++k)
                {
                    const auto& source = *sources[k];
                    const Float4 read { source.load (std::memory_order_relaxed),
                                        source.load (std::memory_order_relaxed),
                                        source.load (std::memory_order_relaxed),
                                        source.load (std::memory_order_relaxed) };
                    storeVector (values[k] + i, clampSetting (read, settingTable[k]));
                }
            }
        }

        void runOscillators (const Engine& e, int numSamples) noexcept
        {
            auto& s = e.scratch;
            const float* const phaseRates = s.values (Setting::phaseRate);
            const float* const flangeRates = s.values (Setting::flangeRate);
            auto phase = e.phaseLfoPhase;
            auto flangePhase = e.flangeLfoPhase;

            // Each phase is a chain from frame to frame, the sines are not: the
            // processor overlaps them. Two frames per turn keep the loop's own work
            // small beside the calls.
#pragma GCC unroll 2
            for (int i = 0; i < numSamples; ++i)
            {
                phase = advanceOscillator (phase, phaseRates[i]);
                flangePhase = advanceOscillator (flangePhase, flangeRates[i]);
                s.phaseSine[i] = std::sin (phase);
                s.flangeSine[i] = std::sin (flangePhase);
            }

            e.phaseLfoPhase = phase;
            e.flangeLfoPhase = flangePhase;
        }

        void computePhaseGain (const Engine& e, int numSamples) noexcept
        {
            auto& s = e.scratch;
            const float* const depths = s.values (Setting::phaseDepth);

            for (int i = 0; i < numSamples; i += 4)
                storeVector (s.phaseGain + i, phaseGain (loadVector<Float4> (depths + i), loadVector<Float4> (s.phaseSine + i)));
        }

        void prepareTaps (const Engine& e, int numSamples) noexcept
        {
            auto& s = e.scratch;
            const float* const flangeDepths = s.values (Setting::flangeDepth);
            const float* const echoTimes = s.values (Setting::delayTime);
            const auto sr = e.sampleRate;
            const auto length = e.length;
            const auto untilWrap = length - e.writePos;
            const Int4 lane { 0, 1, 2, 3 };

            for (int i = 0; i < numSamples; i += 4)
            {
                // The flanger tap lies d + 1 samples behind the write, the echo tap t.
                const auto d = sampleCounts (sr, flangerSweep (loadVector<Float4> (flangeDepths + i), loadVector<Float4> (s.flangeSine + i)), flangerTimeScale);
                const auto t = sampleCounts (sr, loadVector<Float4> (echoTimes + i), 1.0);

                const auto frame = i + lane;
                const auto w = wrapIndex (frame - untilWrap, length);
                const auto echoTaps = wrapIndex (w - t, length);
                storeVector (s.writeCell + i, w);
                storeVector (s.flangerTap + i, wrapIndex (w - d - 1, length));
                storeVector (s.echoTap + i, echoTaps);
                s.echoInOrder[i / 4] = allLanes (echoTaps == echoTaps[0] + lane);

                // The delay lines take the four frames at once unless one of them reads
                // a cell that another of the four writes: the k-th frame's flanger tap
                // must lie at least k frames back and the four cells must not wrap (the
                // echo taps were checked for the whole chunk above).
                s.hazard[i / 4] = e.echoNearWrite || anyLane ((d < lane) | (w < lane));
            }
        }

        void runDelayLines (const Engine& e, float* left, float* right, int numSamples) noexcept
        {
            const auto& s = e.scratch;
            const float* const feedback = s.values (Setting::delayFeedback);
            const float* const wet = s.values (Setting::mix);
            float* const memoryL = e.memoryL;
            float* const memoryR = e.memoryR;

            const auto runFrame = [&] (int i)
            {
                const auto mixed = runDelayFrame (Float4 { left[i], right[i], 0.0f, 0.0f }, s.phaseGain[i], feedback[i], wet[i],
                                                  FrameCells { s.writeCell[i], s.flangerTap[i], s.echoTap[i] }, memoryL, memoryR);

                // For a one-channel block the right-hand store is the one kept.
                left[i] = mixed[0];
                right[i] = mixed[1];
            };

            int i = 0;

            for (; i + 4 <= numSamples; i += 4)
            {
                if (s.hazard[i / 4])
                {
                    for (int j = i; j < i + 4; ++j)
                        runFrame (j);

                    continue;
                }

                // Four consecutive frames of each channel. No tap reads one of the four
                // cells, so the flanger's outputs need not be stored before the echo taps.
                const auto w = s.writeCell[i];
                const auto xL = loadVector<Float4> (left + i);
                const auto xR = loadVector<Float4> (right + i);
                const auto q = loadVector<Float4> (s.phaseGain + i);
                const auto fL = flange (modulate (xL, q), gather (memoryL, s.flangerTap + i));
                const auto fR = flange (modulate (xR, q), gather (memoryR, s.flangerTap + i));

                // While the echo time holds, the four echo taps are neighbouring cells.
                const auto* taps = s.echoTap + i;
                const auto inOrder = s.echoInOrder[i / 4];
                const auto g = loadVector<Float4> (feedback + i);
                const auto eL = echo (fL, g, inOrder ? loadVector<Float4> (memoryL + taps[0]) : gather (memoryL, taps));
                const auto eR = echo (fR, g, inOrder ? loadVector<Float4> (memoryR + taps[0]) : gather (memoryR, taps));
                storeVector (memoryL + w, feedbackCell (fL, g, eL));
                storeVector (memoryR + w, feedbackCell (fR, g, eR));

                const auto mixAmount = loadVector<Float4> (wet + i);
                storeVector (left + i, mixDryWet (xL, eL, mixAmount));
                storeVector (right + i, mixDryWet (xR, eR, mixAmount));
            }

            for (; i < numSamples; ++i)
                runFrame (i);

            const auto next = s.writeCell[numSamples - 1] + 1;
            e.writePos = next < e.length ? next : 0;
        }

        void softClip (float* left, float* right, int numSamples) noexcept
        {
            // A one-channel block is clipped once.
            if (right == left)
            {
#pragma GCC unroll 4
                for (int i = 0; i < numSamples; ++i)
                    left[i] = softClipSample (left[i]);

                return;
            }

            // Several calls per turn keep the loop's own work small beside the calls.
#pragma GCC unroll 2
            for (int i = 0; i < numSamples; ++i)
            {
                left[i] = softClipSample (left[i]);
                right[i] = softClipSample (right[i]);
            }
        }

        void runChain (const Engine& e, float* left, float* right, int numSamples) noexcept
        {
            // The block runs in chunks, one pass per step of the chain: the settings,
            // the oscillators with their sines, the PHASE gain, the taps, the delay
            // lines, the soft clip. Each sine and tanh is then independent of its
            // neighbours, so the processor can overlap them, and most passes run four
            // frames at a time; the arithmetic of every sample is the one-frame path's.
            // A chunk never spans more than the memory, so that the write position
            // wraps at most once inside it.
            for (int start = 0; start < numSamples;)
            {
                const auto n = std::min ({ chunkSize, numSamples - start, e.length });
                readSettings (e, n);
                runOscillators (e, n);
                computePhaseGain (e, n);
                prepareTaps (e, n);
                runDelayLines (e, left + start, right + start, n);
                softClip (left + start, right + start, n);

                start += n;
            }
        }
    }

    int memoryLength (double sampleRate) noexcept
    {
        const auto twoSeconds = sampleRate + sampleRate;
        return twoSeconds >= 2.0 && twoSeconds < static_cast<double> (std::numeric_limits<int>::max()) ? static_cast<int> (twoSeconds) : 0;
    }

    bool echoMayMeetWrites (double sampleRate, int length) noexcept
    {
        // Within the knob's range the echo tap lies between 0.01 x sr and sr
        // samples back. So it never reaches past the memory (sr <= DL - 1 at every
        // rate), and only at rates of a few hundred hertz can it land among the
        // cells of the four frames the delay lines take at once.
        return sampleCounts (sampleRate, delayTimeRange.minimum, 1.0) < 4 || sampleCounts (sampleRate, delayTimeRange.maximum, 1.0) > length - 4;
    }

    void runBlock (const Engine& engine, float* left, float* right, int numSamples) noexcept
    {
        // The passes read the view from a copy of their own, which none of
        // their stores can touch, so nothing of it is read again after one.
        const auto view = engine;

        if (numSamples < shortestChunk)
            runFramesDirectly (view, left, right, numSamples);
        else
            runChain (view, left, right, numSamples);
    }
}
