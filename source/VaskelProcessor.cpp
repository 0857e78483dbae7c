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
    constexpr const auto& flangeRateRange = VaskelProcessor::info (Setting::flangeRate);
    constexpr const auto& flangeDepthRange = VaskelProcessor::info (Setting::flangeDepth);
    constexpr const auto& delayTimeRange = VaskelProcessor::info (Setting::delayTime);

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

    inline float clamp (float value, float low, float high) noexcept
    {
        const auto atLeastLow = value > low ? value : low;
        return atLeastLow < high ? atLeastLow : high;
    }

    /** Keeps a setting inside its knob's range, so that the index arithmetic and
        the single phase wrap hold whatever a writer stored; NaN becomes the low
        end. */
    template <typename Value>
    inline Value clampSetting (Value value, const VaskelProcessor::SettingInfo& range) noexcept
    {
        return clamp (value, range.minimum, range.maximum);
    }

    /** Sample counts, truncated toward zero from the 64-bit products
        (rate * x) * scale; a scale of 1 leaves the product exact. */
    inline Int4 sampleCounts (double rate, Float4 x, double scale) noexcept
    {
        return __builtin_convertvector((rate * __builtin_convertvector(x, Double4)) * scale, Int4);
    }

    inline int sampleCounts (double rate, float x, double scale) noexcept
    {
        return static_cast<int> ((rate * static_cast<double> (x)) * scale);
    }

    /** A memory index one wrap below zero brought back inside the memory; the
        vector form adds the length under a mask, so no sum can overflow. */
    inline Int4 wrapIndex (Int4 index, int length) noexcept { return index + ((index < 0) & length); }
    inline int wrapIndex (int index, int length) noexcept { return index < 0 ? index + length : index; }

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
    // The chain's stages, each for one frame or for four frames at once.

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

    // Within the knob's range the echo tap lies between 0.01 x sr and sr
    // samples back. So it never reaches past the memory (sr <= DL - 1 at every
    // rate), and only at rates of a few hundred hertz can it land among the
    // cells of the four frames the delay lines take at once.
    echoNearWrite = sampleCounts (sampleRate, delayTimeRange.minimum, 1.0) < 4 || sampleCounts (sampleRate, delayTimeRange.maximum, 1.0) > length - 4;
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

    if (numSamples < shortestChunk)
        runFramesDirectly (left, right, numSamples);
    else
        runChain (left, right, numSamples);
}

void VaskelProcessor::runFramesDirectly (float* left, float* right, int numSamples) noexcept
{
    // The whole chain, one frame at a time, with the passes' arithmetic: a
    // block of a frame or two costs little more than the frame itself.
    float* const memoryL = delayBuffer.getWritePointer (0);
    float* const memoryR = delayBuffer.getWritePointer (1);
    const auto sr = currentSampleRate;
    const auto length = delayLength;

    for (int i = 0; i < numSamples; ++i)
    {
        std::array<float, numSettings> value;

        for (size_t k = 0; k < numSettings; ++k)
            value[k] = clampSetting (setting (settingTable[k]).load (std::memory_order_relaxed), settingTable[k]);

        const auto valueOf = [&value] (Setting s)
        { return value[static_cast<size_t> (s)]; };

        phaseLfoPhase = advanceOscillator (phaseLfoPhase, valueOf (Setting::phaseRate));
        flangeLfoPhase = advanceOscillator (flangeLfoPhase, valueOf (Setting::flangeRate));
        const auto q = phaseGain (valueOf (Setting::phaseDepth), std::sin (phaseLfoPhase));
        const auto sweep = flangerSweep (valueOf (Setting::flangeDepth), std::sin (flangeLfoPhase));

        const auto w = writePos;
        const FrameCells cells { w,
                                 wrapIndex (w - sampleCounts (sr, sweep, flangerTimeScale) - 1, length),
                                 wrapIndex (w - sampleCounts (sr, valueOf (Setting::delayTime), 1.0), length) };
        const auto mixed = runDelayFrame (Float4 { left[i], right[i], 0.0f, 0.0f }, q, valueOf (Setting::delayFeedback), valueOf (Setting::mix), cells, memoryL, memoryR);

        if (right != left)
            left[i] = softClipSample (mixed[0]);

        right[i] = softClipSample (mixed[1]);
        writePos = w + 1 < length ? w + 1 : 0;
    }
}

void VaskelProcessor::runChain (float* left, float* right, int numSamples) noexcept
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
        const auto n = juce::jmin (chunkSize, numSamples - start, delayLength);
        readSettings (n);
        runOscillators (n);
        computePhaseGain (n);
        prepareTaps (n);
        runDelayLines (left + start, right + start, n);
        softClip (left + start, right + start, n);

        start += n;
    }
}

// The vector passes run whole groups of four frames: lanes past the chunk's
// end hold an earlier chunk's values, which are computed on and never used.

void VaskelProcessor::readSettings (int numSamples) noexcept
{
    auto& values = scratch.settings;

    // Every setting once per frame, held inside its range.
    for (int i = 0; i < numSamples; i += 4)
    {
#pragma GCC unroll 7
        for (size_t k = 0; k < numSettings; ++k)
        {
            const auto& source = setting (settingTable[k]);
            const Float4 read { source.load (std::memory_order_relaxed),
                                source.load (std::memory_order_relaxed),
                                source.load (std::memory_order_relaxed),
                                source.load (std::memory_order_relaxed) };
            storeVector (values[k] + i, clampSetting (read, settingTable[k]));
        }
    }
}

void VaskelProcessor::runOscillators (int numSamples) noexcept
{
    auto& s = scratch;
    const float* const phaseRates = s.values (Setting::phaseRate);
    const float* const flangeRates = s.values (Setting::flangeRate);
    auto phase = phaseLfoPhase;
    auto flangePhase = flangeLfoPhase;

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

    phaseLfoPhase = phase;
    flangeLfoPhase = flangePhase;
}

void VaskelProcessor::computePhaseGain (int numSamples) noexcept
{
    auto& s = scratch;
    const float* const depths = s.values (Setting::phaseDepth);

    for (int i = 0; i < numSamples; i += 4)
        storeVector (s.phaseGain + i, phaseGain (loadVector<Float4> (depths + i), loadVector<Float4> (s.phaseSine + i)));
}

void VaskelProcessor::prepareTaps (int numSamples) noexcept
{
    auto& s = scratch;
    const float* const flangeDepths = s.values (Setting::flangeDepth);
    const float* const echoTimes = s.values (Setting::delayTime);
    const auto sr = currentSampleRate;
    const auto length = delayLength;
    const auto untilWrap = length - writePos;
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
        s.hazard[i / 4] = echoNearWrite || anyLane ((d < lane) | (w < lane));
    }
}

void VaskelProcessor::runDelayLines (float* left, float* right, int numSamples) noexcept
{
    const auto& s = scratch;
    const float* const feedback = s.values (Setting::delayFeedback);
    const float* const wet = s.values (Setting::mix);
    float* const memoryL = delayBuffer.getWritePointer (0);
    float* const memoryR = delayBuffer.getWritePointer (1);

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
        const auto* e = s.echoTap + i;
        const auto inOrder = s.echoInOrder[i / 4];
        const auto g = loadVector<Float4> (feedback + i);
        const auto eL = echo (fL, g, inOrder ? loadVector<Float4> (memoryL + e[0]) : gather (memoryL, e));
        const auto eR = echo (fR, g, inOrder ? loadVector<Float4> (memoryR + e[0]) : gather (memoryR, e));
        storeVector (memoryL + w, feedbackCell (fL, g, eL));
        storeVector (memoryR + w, feedbackCell (fR, g, eR));

        const auto mixAmount = loadVector<Float4> (wet + i);
        storeVector (left + i, mixDryWet (xL, eL, mixAmount));
        storeVector (right + i, mixDryWet (xR, eR, mixAmount));
    }

    for (; i < numSamples; ++i)
        runFrame (i);

    const auto next = s.writeCell[numSamples - 1] + 1;
    writePos = next < delayLength ? next : 0;
}

void VaskelProcessor::softClip (float* left, float* right, int numSamples) noexcept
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

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VaskelProcessor();
}
