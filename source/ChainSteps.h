#pragma once

#include "Chain.h"
#include "Simd.h"

#include <cmath>

/** The chain's steps, in the order a sample meets them: the oscillators, the
    PHASE gain, the flanger, the feedback echo, the dry/wet mix and the soft
    clip, each for one frame or for four frames at once. The processor's passes
    run them; every sample takes exactly this arithmetic on either path. */
namespace vaskel::chain
{
    using namespace vaskel::simd;
    inline constexpr float twoPi = 6.2831855f;
    inline constexpr float oscillatorStepScale = 0.05f;
    inline constexpr float modulatedGain = 0.8f;
    inline constexpr double flangerTimeScale = static_cast<double> (0.005f);
    inline constexpr float outputDrive = 0.85f;

    inline constexpr const auto& phaseRateRange = info (Setting::phaseRate);
    inline constexpr const auto& flangeRateRange = info (Setting::flangeRate);
    inline constexpr const auto& flangeDepthRange = info (Setting::flangeDepth);
    inline constexpr const auto& delayTimeRange = info (Setting::delayTime);

    // The knob ranges keep every index inside the two-second memory (length
    // DL = 2 sr, at least 2) without a check per sample: the echo tap lies at
    // most sr x 1 <= DL - 1 cells back, the flanger tap at most
    // sr x 2 x depth x 0.005 + 1 <= DL; and one subtraction of 2 pi wraps a
    // phase, as no step reaches 2 pi.
    static_assert (delayTimeRange.minimum > 0.0f && delayTimeRange.maximum <= 1.0f, "the echo tap must stay inside the memory");
    static_assert (flangeDepthRange.minimum >= 0.0f && 2.0 * flangeDepthRange.maximum * flangerTimeScale <= 1.0,
                   "the flanger tap must stay inside the memory");
    static_assert (phaseRateRange.minimum > 0.0f && oscillatorStepScale * phaseRateRange.maximum < twoPi && flangeRateRange.minimum > 0.0f && oscillatorStepScale * flangeRateRange.maximum < twoPi,
                   "one wrap per step must keep the phases below 2 pi");

    /** Keeps a setting inside its knob's range, so that the index arithmetic and
        the single phase wrap hold whatever a writer stored; NaN becomes the low
        end. */
    template <typename Value>
    inline Value clampSetting (Value value, const SettingInfo& range) noexcept
    {
        return clamp (value, range.minimum, range.maximum);
    }

    /** What delay memory cells may hold: a non-finite value is dropped, a huge
        one is held at the bound. Inside normal operation this is the identity. */
    inline Float4 sanitiseCells (Float4 value) noexcept
    {
        constexpr auto bound = memoryBound;
        // All bits set only where value is finite: inf - inf and NaN are NaN.
        const Int4 finite = (value - value) == Float4 {};
        return (Float4) ((Int4) clamp (value, -bound, bound) & finite);
    }

    /** One oscillator step; no step reaches 2 pi, so one wrap keeps the phase
        below it. */
    inline float advanceOscillator (float phase, float rate) noexcept
    {
        phase += oscillatorStepScale * rate;
        return phase > twoPi ? phase - twoPi : phase;
    }

    /** The PHASE stage's blend q, from the depth and the oscillator's sine. */
    template <typename Value>
    inline Value phaseGain (Value depth, Value sine) noexcept
    {
        return 0.5f + 0.5f * (depth * sine);
    }

    /** The flanger's sweep, from 0 to twice the depth. */
    template <typename Value>
    inline Value flangerSweep (Value depth, Value sine) noexcept
    {
        return depth * sine + depth;
    }

    template <typename Gain>
    inline Float4 modulate (Float4 x, Gain q) noexcept
    {
        // The PHASE stage: gain 1 - 0.2 q, written as the blend it is.
        return x * (1.0f - q) + modulatedGain * (x * q);
    }

    inline Float4 flange (Float4 modulated, Float4 tap) noexcept
    {
        return 0.5f * modulated + 0.5f * tap;
    }

    template <typename Gain>
    inline Float4 echo (Float4 flanged, Gain feedback, Float4 tap) noexcept
    {
        return flanged * (1.0f - feedback) + feedback * tap;
    }

    template <typename Gain>
    inline Float4 feedbackCell (Float4 flanged, Gain feedback, Float4 echoed) noexcept
    {
        return sanitiseCells (flanged + feedback * echoed);
    }

    template <typename Gain>
    inline Float4 mixDryWet (Float4 dry, Float4 echoed, Gain wet) noexcept
    {
        return dry * (1.0f - wet) + echoed * wet;
    }

    inline float softClipSample (float mixed) noexcept
    {
        return std::tanh (mixed * outputDrive);
    }

    /** The memory cells of one frame: where it writes, and where its flanger
        and echo taps read. */
    struct FrameCells
    {
        int write, flangerTap, echoTap;
    };

    /** One frame through the delay lines in the chain's own order, left and
        right side by side; the echo tap is read after the flanger's output is
        written, so a zero-length echo hears this very frame. Returns the mix. */
    inline Float4 runDelayFrame (Float4 x, float q, float feedback, float wet, FrameCells cells, float* memoryL, float* memoryR) noexcept
    {
        const auto a = modulate (x, q);
        const auto r = cells.flangerTap, w = cells.write, e = cells.echoTap;
        const auto f = flange (a, Float4 { memoryL[r], memoryR[r], 0.0f, 0.0f });
        memoryL[w] = f[0];
        memoryR[w] = f[1];

        const auto echoed = echo (f, feedback, Float4 { memoryL[e], memoryR[e], 0.0f, 0.0f });
        const auto cell = feedbackCell (f, feedback, echoed);
        memoryL[w] = cell[0];
        memoryR[w] = cell[1];

        return mixDryWet (x, echoed, wet);
    }
}
