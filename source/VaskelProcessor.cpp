#include "VaskelProcessor.h"
#include "VaskelEditor.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr float twoPi = 6.2831855f;
    constexpr float oscillatorStepScale = 0.05f;
    constexpr float modulatedGain = 0.8f;
    constexpr double flangerTimeScale = static_cast<double> (0.005f);
    constexpr float outputDrive = 0.85f;

    /** Keeps a setting inside its knob's range, so that the index arithmetic and
        the single phase wrap hold whatever a writer stored; NaN becomes the low end. */
    inline float clampSetting (float value, float low, float high) noexcept
    {
        return value > low ? (value < high ? value : high) : low;
    }

    inline float loadSetting (const std::atomic<float>& setting, float low, float high) noexcept
    {
        return clampSetting (setting.load (std::memory_order_relaxed), low, high);
    }

    /** What a delay memory cell may hold: a non-finite value is dropped, a huge
        one is held at the bound. Inside normal operation this is the identity. */
    inline float sanitiseCell (float value) noexcept
    {
        if (! std::isfinite (value))
            return 0.0f;

        return juce::jlimit (-VaskelProcessor::memoryBound, VaskelProcessor::memoryBound, value);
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

void VaskelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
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
    float* const dL = delayBuffer.getWritePointer (0);
    float* const dR = delayBuffer.getWritePointer (1);

    const auto sr = currentSampleRate;
    const auto length = delayLength;
    auto wp = writePos;
    auto phase = phaseLfoPhase;
    auto flangePhase = flangeLfoPhase;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto xL = left[i];
        const auto xR = right[i];

        phase += oscillatorStepScale * loadSetting (phaseRate, 0.02f, 3.0f);
        flangePhase += oscillatorStepScale * loadSetting (flangeRate, 0.02f, 3.0f);

        if (phase > twoPi)
            phase -= twoPi;

        if (flangePhase > twoPi)
            flangePhase -= twoPi;

        // PHASE stage: gain 1 - 0.2 q, written as the blend it is.
        const auto q = 0.5f + 0.5f * (loadSetting (phaseDepth, 0.0f, 1.0f) * std::sin (phase));
        const auto aL = xL * (1.0f - q) + modulatedGain * (xL * q);
        const auto aR = xR * (1.0f - q) + modulatedGain * (xR * q);

        // Flanger: the tap lies d + 1 samples behind the write.
        const auto depth = loadSetting (flangeDepth, 0.0f, 1.0f);
        const auto u = depth * std::sin (flangePhase) + depth;
        const auto d = static_cast<int> ((sr * static_cast<double> (u)) * flangerTimeScale);
        const auto r = wrapOnce (length + wp - d - 1, length);

        const auto fL = 0.5f * aL + 0.5f * dL[r];
        const auto fR = 0.5f * aR + 0.5f * dR[r];
        dL[wp] = fL;
        dR[wp] = fR;

        // Echo: the tap is clamped to the memory and read after the write above.
        auto t = static_cast<int> (sr * static_cast<double> (loadSetting (delayTime, 0.01f, 1.0f)));

        if (t >= length - 1)
            t = length - 1;

        const auto e = wrapOnce (length + wp - t, length);
        const auto g = loadSetting (delayFeedback, 0.0f, 0.9f);
        const auto eL = fL * (1.0f - g) + g * dL[e];
        const auto eR = fR * (1.0f - g) + g * dR[e];

        dL[wp] = sanitiseCell (fL + g * eL);
        dR[wp] = sanitiseCell (fR + g * eR);
        wp = wrapOnce (wp + 1, length);

        const auto wet = loadSetting (mix, 0.0f, 1.0f);
        left[i] = xL * (1.0f - wet) + eL * wet;
        right[i] = xR * (1.0f - wet) + eR * wet;
        left[i] = std::tanh (left[i] * outputDrive);

        if (right != left)
            right[i] = std::tanh (right[i] * outputDrive);
    }

    phaseLfoPhase = phase;
    flangeLfoPhase = flangePhase;
    writePos = wp;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VaskelProcessor();
}
