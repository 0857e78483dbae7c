#include "VaskelProcessor.h"
#include "VaskelEditor.h"

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace
{
    constexpr float twoPi = 6.2831855f;
    constexpr float oscillatorStepScale = 0.05f;
    constexpr float modulatedGain = 0.8f;
    constexpr double flangerTimeScale = static_cast<double> (0.005f);
    constexpr float outputDrive = 0.85f;

    using Setting = VaskelProcessor::Setting;
    constexpr const auto& phaseRateRange = VaskelProcessor::info (Setting::phaseRate);
    constexpr const auto& phaseDepthRange = VaskelProcessor::info (Setting::phaseDepth);
    constexpr const auto& flangeRateRange = VaskelProcessor::info (Setting::flangeRate);
    constexpr const auto& flangeDepthRange = VaskelProcessor::info (Setting::flangeDepth);
    constexpr const auto& delayTimeRange = VaskelProcessor::info (Setting::delayTime);
    constexpr const auto& delayFeedbackRange = VaskelProcessor::info (Setting::delayFeedback);
    constexpr const auto& mixRange = VaskelProcessor::info (Setting::mix);

    // The table's rows follow the enum.
    static_assert (VaskelProcessor::info (Setting::phaseRate).member == &VaskelProcessor::phaseRate && VaskelProcessor::info (Setting::phaseDepth).member == &VaskelProcessor::phaseDepth && VaskelProcessor::info (Setting::flangeRate).member == &VaskelProcessor::flangeRate && VaskelProcessor::info (Setting::flangeDepth).member == &VaskelProcessor::flangeDepth && VaskelProcessor::info (Setting::delayTime).member == &VaskelProcessor::delayTime && VaskelProcessor::info (Setting::delayFeedback).member == &VaskelProcessor::delayFeedback && VaskelProcessor::info (Setting::mix).member == &VaskelProcessor::mix,
                   "the settings table must follow the knob order");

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

    /** Four floats or ints in one vector register, four doubles in two (GCC
        and Clang vector extensions): either left and right of one frame in the
        first two lanes, or four consecutive frames of one channel. Lane-wise
        arithmetic rounds exactly as the scalar operations do. */
    using Float4 = float __attribute__ ((vector_size (16)));
    using Int4 = int __attribute__ ((vector_size (16)));
    using Double4 = double __attribute__ ((vector_size (32)));

    template <typename Vector, typename Element>
    inline Vector loadVector (const Element* source) noexcept
    {
        Vector v;
        std::memcpy (&v, source, sizeof (v));
        return v;
    }

    template <typename Vector, typename Element>
    inline void storeVector (Element* destination, Vector v) noexcept
    {
        std::memcpy (destination, &v, sizeof (v));
    }

    inline Float4 splat (float value) noexcept { return Float4 { value, value, value, value }; }

    inline Float4 gather (const float* memory, const int* index) noexcept
    {
        return Float4 { memory[index[0]], memory[index[1]], memory[index[2]], memory[index[3]] };
    }

    /** Each lane held between low and high; NaN becomes low. */
    inline Float4 clamp (Float4 value, float low, float high) noexcept
    {
#if defined(__SSE2__)
        // maxps gives its second operand when the first is NaN.
        return _mm_min_ps (_mm_max_ps (value, splat (low)), splat (high));
#else
        const Float4 atLeastLow = value > low ? value : splat (low);
        return atLeastLow < high ? atLeastLow : splat (high);
#endif
    }

    /** Keeps a setting inside its knob's range, so that the index arithmetic and
        the single phase wrap hold whatever a writer stored; NaN becomes the low
        end. */
    inline Float4 clampSetting (Float4 value, const VaskelProcessor::SettingInfo& range) noexcept
    {
        return clamp (value, range.minimum, range.maximum);
    }

    /** Sample counts, truncated toward zero from the 64-bit products
        (rate * x) * scale; a scale of 1 leaves the product exact. */
    inline Int4 sampleCounts (double rate, Float4 x, double scale) noexcept
    {
        return __builtin_convertvector((rate * __builtin_convertvector(x, Double4)) * scale, Int4);
    }

    inline bool anyLane (Int4 mask) noexcept
    {
#if defined(__SSE2__)
        return _mm_movemask_ps ((__m128) mask) != 0;
#else
        return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
    }

    inline bool allLanes (Int4 mask) noexcept
    {
        return ! anyLane (~mask);
    }

    /** What delay memory cells may hold: a non-finite value is dropped, a huge
        one is held at the bound. Inside normal operation this is the identity. */
    inline Float4 sanitiseCells (Float4 value) noexcept
    {
        constexpr auto bound = VaskelProcessor::memoryBound;
        // All bits set only where value is finite: inf - inf and NaN are NaN.
        const Int4 finite = (value - value) == Float4 {};
        return (Float4) ((Int4) clamp (value, -bound, bound) & finite);
    }

    //==============================================================================
    // The chain's stages for one frame (Float4 and float gains) or four (Float4).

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

    /** The dry/wet mix, already scaled by the soft clip's drive: the stored
        value is exactly what the clip would compute first, so the clip pass is
        left with the tanh alone. */
    template <typename Gain>
    inline Float4 mixAndDrive (Float4 dry, Float4 echoed, Gain wet) noexcept
    {
        return (dry * (1.0f - wet) + echoed * wet) * outputDrive;
    }
}

//==============================================================================
VaskelProcessor::VaskelProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

VaskelProcessor::~VaskelProcessor() = default;

//==============================================================================
const juce::String VaskelProcessor::getName() const { return "Orlenta Vaskel"; }

double VaskelProcessor::getTailLengthSeconds() const { return 0.0; }
bool VaskelProcessor::acceptsMidi() const { return false; }
bool VaskelProcessor::producesMidi() const { return false; }
bool VaskelProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* VaskelProcessor::createEditor() { return new VaskelEditor (*this); }
bool VaskelProcessor::hasEditor() const { return true; }

int VaskelProcessor::getNumPrograms() { return 1; }
int VaskelProcessor::getCurrentProgram() { return 0; }
void VaskelProcessor::setCurrentProgram (int) {}
const juce::String VaskelProcessor::getProgramName (int) { return {}; }
void VaskelProcessor::changeProgramName (int, const juce::String&) {}

void VaskelProcessor::getStateInformation (juce::MemoryBlock&) {}
void VaskelProcessor::setStateInformation (const void*, int) {}

//==============================================================================
void VaskelProcessor::prepareToPlay (double sampleRate, int)
{
    // Until the memory is sized the instance counts as unprepared, so a failed
    // allocation or a degenerate rate never leaves blocks reading past the memory.
    delayLength = 0;
    writePos = 0;

    const auto twoSeconds = sampleRate + sampleRate;

    if (! (twoSeconds >= 2.0 && twoSeconds < static_cast<double> (std::numeric_limits<int>::max())))
    {
        delayBuffer.setSize (0, 0);
        return;
    }

    currentSampleRate = sampleRate;
    const auto length = static_cast<int> (twoSeconds);
    delayBuffer.setSize (2, length);
    delayBuffer.clear();
    delayLength = length;
}

void VaskelProcessor::releaseResources()
{
    delayBuffer.clear();
    writePos = 0;
    phaseLfoPhase = 0.0f;
    flangeLfoPhase = 0.0f;
}

void VaskelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) VASKEL_NONBLOCKING
{
    juce::ScopedNoDenormals noDenormals;

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    if (delayLength < 2 || numChannels < 1 || numSamples < 1)
        return;

    // Output channels with no input of their own hold whatever the host left
    // there: they take the last input channel (a mono source is heard on both
    // sides), or silence when there is no input at all.
    const auto numInputs = juce::jmin (getTotalNumInputChannels(), numChannels);
    const auto numOutputs = juce::jmin (getTotalNumOutputChannels(), numChannels);

    for (auto channel = numInputs; channel < numOutputs; ++channel)
    {
        if (numInputs > 0)
            buffer.copyFrom (channel, 0, buffer, numInputs - 1, 0, numSamples);
        else
            buffer.clear (channel, 0, numSamples);
    }

    // A one-channel buffer runs as both sides of the chain; the right-hand
    // result is the one kept, and it is soft-clipped once, not twice.
    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : left;

    runChain (left, right, numSamples);
}

void VaskelProcessor::runChain (float* left, float* right, int numSamples) noexcept
{
    // The block runs in chunks of passes: all settings read, the oscillators
    // with their sines, the taps, the delay lines, the soft clip. Each sine and
    // tanh is then independent of its neighbours, so the processor can overlap
    // them, and most passes run four frames at a time; the arithmetic of every
    // sample is unchanged. A chunk never spans more than the memory, so that the
    // write position wraps at most once inside it.
    for (int start = 0; start < numSamples;)
    {
        const auto n = juce::jmin (chunkSize, numSamples - start, delayLength);
        readSettings (n);
        runOscillators (n);
        prepareTaps (n);
        runDelayLines (left + start, right + start, n);
        softClip (left + start, right + start, n);

        start += n;
    }
}

void VaskelProcessor::readSettings (int numSamples) noexcept
{
    // Every setting once per frame; the clamps follow in the vector passes.
    auto& s = scratch;

#pragma GCC unroll 2
    for (int i = 0; i < numSamples; ++i)
    {
        s.phaseSine[i] = phaseRate.load (std::memory_order_relaxed);
        s.phaseControl[i] = phaseDepth.load (std::memory_order_relaxed);
        s.flangeSine[i] = flangeRate.load (std::memory_order_relaxed);
        s.flangeDepth[i] = flangeDepth.load (std::memory_order_relaxed);
        s.echoTime[i] = delayTime.load (std::memory_order_relaxed);
        s.feedback[i] = delayFeedback.load (std::memory_order_relaxed);
        s.mix[i] = mix.load (std::memory_order_relaxed);
    }
}

void VaskelProcessor::runOscillators (int numSamples) noexcept
{
    auto& s = scratch;

    // Whole groups of four: lanes past the chunk's end hold an earlier chunk's
    // values, which are computed on and never used.
    for (int i = 0; i < numSamples; i += 4)
    {
        storeVector (s.phaseSine + i, oscillatorStepScale * clampSetting (loadVector<Float4> (s.phaseSine + i), phaseRateRange));
        storeVector (s.flangeSine + i, oscillatorStepScale * clampSetting (loadVector<Float4> (s.flangeSine + i), flangeRateRange));
    }

    auto phase = phaseLfoPhase;
    auto flangePhase = flangeLfoPhase;

    // Each phase is a chain from frame to frame, the sines are not: the
    // processor overlaps them. Two frames per turn keep the loop's own work
    // small beside the calls.
#pragma GCC unroll 2
    for (int i = 0; i < numSamples; ++i)
    {
        phase += s.phaseSine[i];
        flangePhase += s.flangeSine[i];

        if (phase > twoPi)
            phase -= twoPi;

        if (flangePhase > twoPi)
            flangePhase -= twoPi;

        s.phaseSine[i] = std::sin (phase);
        s.flangeSine[i] = std::sin (flangePhase);
    }

    phaseLfoPhase = phase;
    flangeLfoPhase = flangePhase;
}

void VaskelProcessor::prepareTaps (int numSamples) noexcept
{
    auto& s = scratch;
    const auto sr = currentSampleRate;
    const auto length = delayLength;

    // Within the knob's range the echo tap lies between 0.01 x sr and sr
    // samples back. So it never reaches past the memory (sr <= DL - 1 at every
    // rate), and only at rates of a few hundred hertz can it land among the
    // cells of the four frames the delay lines take at once.
    const auto echoRange = sampleCounts (sr, Float4 { delayTimeRange.minimum, delayTimeRange.maximum }, 1.0);
    const auto echoNearWrite = echoRange[0] < 4 || echoRange[1] > length - 4;
    const auto untilWrap = length - writePos;
    const Int4 lane { 0, 1, 2, 3 };

    for (int i = 0; i < numSamples; i += 4)
    {
        const auto phaseDepthNow = clampSetting (loadVector<Float4> (s.phaseControl + i), phaseDepthRange);
        storeVector (s.phaseControl + i, 0.5f + 0.5f * (phaseDepthNow * loadVector<Float4> (s.phaseSine + i)));

        // The flanger tap lies d + 1 samples behind the write, the echo tap t.
        const auto flangeDepthNow = clampSetting (loadVector<Float4> (s.flangeDepth + i), flangeDepthRange);
        const auto u = flangeDepthNow * loadVector<Float4> (s.flangeSine + i) + flangeDepthNow;
        const auto d = sampleCounts (sr, u, flangerTimeScale);
        const auto t = sampleCounts (sr, clampSetting (loadVector<Float4> (s.echoTime + i), delayTimeRange), 1.0);

        storeVector (s.feedback + i, clampSetting (loadVector<Float4> (s.feedback + i), delayFeedbackRange));
        storeVector (s.mix + i, clampSetting (loadVector<Float4> (s.mix + i), mixRange));

        // Each index wraps once, by adding the length under a mask; no sum can
        // overflow, whatever the length.
        const auto frame = i + lane;
        const auto w = (frame - untilWrap) + ((frame < untilWrap) & length);
        const auto r = w - d - 1;
        const auto e = w - t;
        storeVector (s.writeCell + i, w);
        storeVector (s.flangerTap + i, r + ((r < 0) & length));
        const auto echoTaps = e + ((e < 0) & length);
        storeVector (s.echoTap + i, echoTaps);
        s.echoInOrder[i / 4] = allLanes (echoTaps == echoTaps[0] + lane);

        // The delay lines take the four frames at once unless one of them reads
        // a cell that another of the four writes: the k-th frame's flanger tap
        // must lie at least k frames back and the four cells must not wrap (the
        // echo taps were checked for the whole chunk above).
        s.hazard[i / 4] = echoNearWrite || anyLane ((d < lane) | (w < lane));
    }
}

void VaskelProcessor::runDelayLines (float* left, float* right, int numSamples) noexcept
{
    const auto& s = scratch;
    float* const memoryL = delayBuffer.getWritePointer (0);
    float* const memoryR = delayBuffer.getWritePointer (1);

    // One frame in the chain's own order, left and right side by side; the echo
    // tap is read after the flanger's output is written, so a zero-length echo
    // hears this very frame.
    const auto runFrame = [&] (int i)
    {
        const Float4 x { left[i], right[i], 0.0f, 0.0f };
        const auto a = modulate (x, s.phaseControl[i]);
        const auto r = s.flangerTap[i];
        const auto w = s.writeCell[i];
        const auto f = flange (a, Float4 { memoryL[r], memoryR[r], 0.0f, 0.0f });
        memoryL[w] = f[0];
        memoryR[w] = f[1];

        const auto e = s.echoTap[i];
        const auto g = s.feedback[i];
        const auto echoed = echo (f, g, Float4 { memoryL[e], memoryR[e], 0.0f, 0.0f });
        const auto cell = feedbackCell (f, g, echoed);
        memoryL[w] = cell[0];
        memoryR[w] = cell[1];

        // For a one-channel block the right-hand store is the one kept.
        const auto out = mixAndDrive (x, echoed, s.mix[i]);
        left[i] = out[0];
        right[i] = out[1];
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
        const auto q = loadVector<Float4> (s.phaseControl + i);
        const auto fL = flange (modulate (xL, q), gather (memoryL, s.flangerTap + i));
        const auto fR = flange (modulate (xR, q), gather (memoryR, s.flangerTap + i));

        // While the echo time holds, the four echo taps are neighbouring cells.
        const auto* e = s.echoTap + i;
        const auto inOrder = s.echoInOrder[i / 4];
        const auto g = loadVector<Float4> (s.feedback + i);
        const auto eL = echo (fL, g, inOrder ? loadVector<Float4> (memoryL + e[0]) : gather (memoryL, e));
        const auto eR = echo (fR, g, inOrder ? loadVector<Float4> (memoryR + e[0]) : gather (memoryR, e));
        storeVector (memoryL + w, feedbackCell (fL, g, eL));
        storeVector (memoryR + w, feedbackCell (fR, g, eR));

        const auto wet = loadVector<Float4> (s.mix + i);
        storeVector (left + i, mixAndDrive (xL, eL, wet));
        storeVector (right + i, mixAndDrive (xR, eR, wet));
    }

    for (; i < numSamples; ++i)
        runFrame (i);

    const auto next = s.writeCell[numSamples - 1] + 1;
    writePos = next < delayLength ? next : 0;
}

void VaskelProcessor::softClip (float* left, float* right, int numSamples) noexcept
{
    // The drive was applied with the mix, so only the tanh is left. A
    // one-channel block is clipped once.
    if (right == left)
    {
#pragma GCC unroll 4
        for (int i = 0; i < numSamples; ++i)
            left[i] = std::tanh (left[i]);

        return;
    }

    // Several calls per turn keep the loop's own work small beside the calls.
#pragma GCC unroll 2
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = std::tanh (left[i]);
        right[i] = std::tanh (right[i]);
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VaskelProcessor();
}
