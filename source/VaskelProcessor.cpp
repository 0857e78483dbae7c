#include "VaskelProcessor.h"
#include "VaskelEditor.h"

#include <cmath>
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

    /** Reads a setting and keeps it inside its knob's range, so that the index
        arithmetic and the single phase wrap hold whatever a writer stored; NaN
        becomes the low end. */
    inline float loadSetting (const std::atomic<float>& setting, const VaskelProcessor::SettingRange& range) noexcept
    {
        const auto value = setting.load (std::memory_order_relaxed);
#if defined(__SSE2__)
        // maxss gives its second operand when the first is NaN: no branches.
        return _mm_cvtss_f32 (_mm_min_ss (_mm_max_ss (_mm_set_ss (value), _mm_set_ss (range.minimum)), _mm_set_ss (range.maximum)));
#else
        return value > range.minimum ? (value < range.maximum ? value : range.maximum) : range.minimum;
#endif
    }

    /** Four floats in one vector register (GCC and Clang vector extensions). */
    using StereoFrame = float __attribute__ ((vector_size (16)));
    using StereoMask = int __attribute__ ((vector_size (16)));

    /** What delay memory cells may hold: a non-finite value is dropped, a huge
        one is held at the bound. Inside normal operation this is the identity. */
    inline StereoFrame sanitiseCells (StereoFrame value) noexcept
    {
        constexpr auto bound = VaskelProcessor::memoryBound;
        const StereoFrame upper { bound, bound, bound, bound };
        const StereoFrame lower = -upper;
        const StereoFrame zero {};
        const auto clamped = value < lower ? lower : (value > upper ? upper : value);
        const StereoMask finite = (value - value) == zero; // false only for infinities and NaN
        return finite ? clamped : zero;
    }

    /** An index in [0, 2 * length) brought into [0, length): the same result as the
        remainder for every index the chain can produce, without a division. */
    inline int wrapOnce (int index, int length) noexcept
    {
        return index >= length ? index - length : index;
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
    // The block runs in chunks of three passes: the oscillators with their sines
    // and the tap distances, then the delay lines, then the soft clip. Each sine
    // and tanh is then independent of its neighbours, so the processor can
    // overlap them; the arithmetic of every sample is unchanged.
    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto n = juce::jmin (chunkSize, numSamples - start);
        runOscillators (n);
        runDelayLines (left + start, right + start, n);
        softClip (left + start, n);

        if (right != left)
            softClip (right + start, n);
    }
}

void VaskelProcessor::runOscillators (int numSamples) noexcept
{
    const auto count = static_cast<size_t> (numSamples);
    auto phase = phaseLfoPhase;
    auto flangePhase = flangeLfoPhase;

    // Every setting but the feedback and the mix is read here, once per sample.
    for (size_t i = 0; i < count; ++i)
    {
        phase += oscillatorStepScale * loadSetting (phaseRate, phaseRateRange);
        flangePhase += oscillatorStepScale * loadSetting (flangeRate, flangeRateRange);

        if (phase > twoPi)
            phase -= twoPi;

        if (flangePhase > twoPi)
            flangePhase -= twoPi;

        phaseSine[i] = phase;
        flangeSine[i] = flangePhase;
        phaseDepths[i] = loadSetting (phaseDepth, phaseDepthRange);
        flangeDepths[i] = loadSetting (flangeDepth, flangeDepthRange);
        echoTimes[i] = loadSetting (delayTime, delayTimeRange);
    }

    phaseLfoPhase = phase;
    flangeLfoPhase = flangePhase;

    for (size_t i = 0; i < count; ++i)
        phaseSine[i] = std::sin (phaseSine[i]);

    for (size_t i = 0; i < count; ++i)
        flangeSine[i] = std::sin (flangeSine[i]);

    const auto sr = currentSampleRate;
    const auto longestEcho = delayLength - 1;

    for (size_t i = 0; i < count; ++i)
    {
        phaseControl[i] = 0.5f + 0.5f * (phaseDepths[i] * phaseSine[i]);

        const auto u = flangeDepths[i] * flangeSine[i] + flangeDepths[i];
        flangeDistance[i] = static_cast<int> ((sr * static_cast<double> (u)) * flangerTimeScale);

        const auto t = static_cast<int> (sr * static_cast<double> (echoTimes[i]));
        echoDistance[i] = t < longestEcho ? t : longestEcho;
    }
}

void VaskelProcessor::runDelayLines (float* left, float* right, int numSamples) noexcept
{
    float* const dL = delayBuffer.getWritePointer (0);
    float* const dR = delayBuffer.getWritePointer (1);
    const auto length = delayLength;
    auto wp = writePos;

    // Left and right run side by side in the first two lanes of one vector;
    // lane-wise arithmetic rounds exactly as the scalar operations do.
    for (size_t i = 0; i < static_cast<size_t> (numSamples); ++i)
    {
        const StereoFrame x { left[i], right[i], 0.0f, 0.0f };

        // PHASE stage: gain 1 - 0.2 q, written as the blend it is.
        const auto q = phaseControl[i];
        const auto a = x * (1.0f - q) + modulatedGain * (x * q);

        // Flanger: the tap lies d + 1 samples behind the write.
        const auto r = wrapOnce (length + wp - flangeDistance[i] - 1, length);
        const StereoFrame flangerTap { dL[r], dR[r], 0.0f, 0.0f };
        const auto f = 0.5f * a + 0.5f * flangerTap;
        dL[wp] = f[0];
        dR[wp] = f[1];

        // Echo: the tap is clamped to the memory and read after the write above.
        const auto e = wrapOnce (length + wp - echoDistance[i], length);
        const StereoFrame echoTap { dL[e], dR[e], 0.0f, 0.0f };
        const auto g = loadSetting (delayFeedback, delayFeedbackRange);
        const auto echo = f * (1.0f - g) + g * echoTap;

        const auto cell = sanitiseCells (f + g * echo);
        dL[wp] = cell[0];
        dR[wp] = cell[1];
        wp = wrapOnce (wp + 1, length);

        // Mix; for a one-channel block the right-hand store is the one kept.
        const auto wet = loadSetting (mix, mixRange);
        const auto out = x * (1.0f - wet) + echo * wet;
        left[i] = out[0];
        right[i] = out[1];
    }

    writePos = wp;
}

void VaskelProcessor::softClip (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = std::tanh (samples[i] * outputDrive);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VaskelProcessor();
}
