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

    constexpr const auto& phaseRateRange = VaskelProcessor::settingRanges[0];
    constexpr const auto& phaseDepthRange = VaskelProcessor::settingRanges[1];
    constexpr const auto& flangeRateRange = VaskelProcessor::settingRanges[2];
    constexpr const auto& flangeDepthRange = VaskelProcessor::settingRanges[3];
    constexpr const auto& delayTimeRange = VaskelProcessor::settingRanges[4];
    constexpr const auto& delayFeedbackRange = VaskelProcessor::settingRanges[5];
    constexpr const auto& mixRange = VaskelProcessor::settingRanges[6];

    /** Keeps a setting inside its knob's range, so that the index arithmetic and
        the single phase wrap hold whatever a writer stored; NaN becomes the low
        end. Written as the comparisons that compilers turn into max and min
        instructions, in vector loops too. */
    inline float clampSetting (float value, const VaskelProcessor::SettingRange& range) noexcept
    {
        const auto atLeastMinimum = value > range.minimum ? value : range.minimum;
        return atLeastMinimum < range.maximum ? atLeastMinimum : range.maximum;
    }

    /** Four floats in one vector register (GCC and Clang vector extensions):
        either left and right of one frame in the first two lanes, or four
        consecutive frames of one channel. Lane-wise arithmetic rounds exactly as
        the scalar operations do. */
    using Float4 = float __attribute__ ((vector_size (16)));
    using Int4 = int __attribute__ ((vector_size (16)));

    inline Float4 load4 (const float* source) noexcept
    {
        Float4 v;
        std::memcpy (&v, source, sizeof (v));
        return v;
    }

    inline void store4 (float* destination, Float4 v) noexcept
    {
        std::memcpy (destination, &v, sizeof (v));
    }

    inline Float4 gather4 (const float* memory, const int* index) noexcept
    {
        return Float4 { memory[index[0]], memory[index[1]], memory[index[2]], memory[index[3]] };
    }

    /** What delay memory cells may hold: a non-finite value is dropped, a huge
        one is held at the bound. Inside normal operation this is the identity. */
    inline Float4 sanitiseCells (Float4 value) noexcept
    {
        constexpr auto bound = VaskelProcessor::memoryBound;
        const Float4 upper { bound, bound, bound, bound };
        const Float4 lower = -upper;
#if defined(__SSE2__)
        const Float4 clamped = _mm_min_ps (_mm_max_ps (value, lower), upper);
#else
        const Float4 clamped = value < lower ? lower : (value > upper ? upper : value);
#endif
        // All bits set only where value is finite: inf - inf and NaN are NaN.
        const Int4 finite = (value - value) == Float4 {};
        return (Float4) ((Int4) clamped & finite);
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
        softClip (left + start, n);

        if (right != left)
            softClip (right + start, n);

        start += n;
    }
}

void VaskelProcessor::readSettings (int numSamples) noexcept
{
    // Every setting once per frame; the clamps follow in the vector passes.
    auto& s = scratch;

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

    for (int i = 0; i < numSamples; ++i)
    {
        s.phaseSine[i] = oscillatorStepScale * clampSetting (s.phaseSine[i], phaseRateRange);
        s.flangeSine[i] = oscillatorStepScale * clampSetting (s.flangeSine[i], flangeRateRange);
    }

    auto phase = phaseLfoPhase;
    auto flangePhase = flangeLfoPhase;

    for (int i = 0; i < numSamples; ++i)
    {
        phase += s.phaseSine[i];
        flangePhase += s.flangeSine[i];

        if (phase > twoPi)
            phase -= twoPi;

        if (flangePhase > twoPi)
            flangePhase -= twoPi;

        s.phaseSine[i] = phase;
        s.flangeSine[i] = flangePhase;
    }

    phaseLfoPhase = phase;
    flangeLfoPhase = flangePhase;

    for (int i = 0; i < numSamples; ++i)
        s.phaseSine[i] = std::sin (s.phaseSine[i]);

    for (int i = 0; i < numSamples; ++i)
        s.flangeSine[i] = std::sin (s.flangeSine[i]);
}

void VaskelProcessor::prepareTaps (int numSamples) noexcept
{
    auto& s = scratch;
    const auto sr = currentSampleRate;
    const auto length = delayLength;
    const auto longestEcho = length - 1;
    const auto start = writePos;
    const auto untilWrap = length - start;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto phaseDepthNow = clampSetting (s.phaseControl[i], phaseDepthRange);
        s.phaseControl[i] = 0.5f + 0.5f * (phaseDepthNow * s.phaseSine[i]);

        // The flanger tap lies d + 1 samples behind the write, the echo tap t.
        const auto flangeDepthNow = clampSetting (s.flangeDepth[i], flangeDepthRange);
        const auto u = flangeDepthNow * s.flangeSine[i] + flangeDepthNow;
        const auto d = static_cast<int> ((sr * static_cast<double> (u)) * flangerTimeScale);
        const auto echoSamples = static_cast<int> (sr * static_cast<double> (clampSetting (s.echoTime[i], delayTimeRange)));
        const auto t = echoSamples < longestEcho ? echoSamples : longestEcho;

        s.feedback[i] = clampSetting (s.feedback[i], delayFeedbackRange);
        s.mix[i] = clampSetting (s.mix[i], mixRange);

        // Subtractions, then one wrap: nothing here can overflow, whatever the length.
        const auto w = i < untilWrap ? start + i : i - untilWrap;
        const auto r = w - d - 1;
        const auto e = w - t;
        s.writeCell[i] = w;
        s.flangerTap[i] = r < 0 ? r + length : r;
        s.echoTap[i] = e < 0 ? e + length : e;

        // The delay lines take four frames at once unless one of them reads a
        // cell that another of the four writes: the k-th frame's flanger tap
        // must lie at least k frames back, every echo tap more than three frames
        // away on either side, and the four cells must not wrap.
        const auto k = i & 3;
        s.hazard[i] = (d < k) | (w < k) | (t < 4) | (t > length - 4);
    }
}

void VaskelProcessor::runDelayLines (float* left, float* right, int numSamples) noexcept
{
    const auto& s = scratch;
    float* const memoryL = delayBuffer.getWritePointer (0);
    float* const memoryR = delayBuffer.getWritePointer (1);

    // One frame as the chain states it, left and right side by side; the echo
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
        const auto* hazard = s.hazard + i;

        if ((hazard[0] | hazard[1] | hazard[2] | hazard[3]) != 0)
        {
            for (int j = i; j < i + 4; ++j)
                runFrame (j);

            continue;
        }

        // Four consecutive frames of each channel. No tap reads one of the four
        // cells, so the flanger's outputs need not be stored before the echo taps.
        const auto w = s.writeCell[i];
        const auto xL = load4 (left + i);
        const auto xR = load4 (right + i);
        const auto q = load4 (s.phaseControl + i);
        const auto fL = flange (modulate (xL, q), gather4 (memoryL, s.flangerTap + i));
        const auto fR = flange (modulate (xR, q), gather4 (memoryR, s.flangerTap + i));

        const auto g = load4 (s.feedback + i);
        const auto eL = echo (fL, g, gather4 (memoryL, s.echoTap + i));
        const auto eR = echo (fR, g, gather4 (memoryR, s.echoTap + i));
        store4 (memoryL + w, feedbackCell (fL, g, eL));
        store4 (memoryR + w, feedbackCell (fR, g, eR));

        const auto wet = load4 (s.mix + i);
        store4 (left + i, mixAndDrive (xL, eL, wet));
        store4 (right + i, mixAndDrive (xR, eR, wet));
    }

    for (; i < numSamples; ++i)
        runFrame (i);

    const auto next = s.writeCell[numSamples - 1] + 1;
    writePos = next < delayLength ? next : 0;
}

void VaskelProcessor::softClip (float* samples, int numSamples) noexcept
{
    // The drive was applied with the mix.
    for (int i = 0; i < numSamples; ++i)
        samples[i] = std::tanh (samples[i]);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VaskelProcessor();
}
