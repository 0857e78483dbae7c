#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The audio entry point promises not to block: under clang's RealtimeSanitizer
// any allocation, lock or system call inside it is reported.
#if defined(__clang__) && defined(__has_cpp_attribute)
    #if __has_cpp_attribute(clang::nonblocking)
        #define VASKEL_NONBLOCKING [[clang::nonblocking]]
    #endif
#endif
#ifndef VASKEL_NONBLOCKING
    #define VASKEL_NONBLOCKING
#endif

//==============================================================================
/** The Vaskel effect: a PHASE gain modulation, a flanger, a feedback echo over a
    two-second delay memory, a dry/wet mix and a tanh soft clip, run on every
    sample of the first two channels.

    The seven effect settings are written by the editor's knobs on the message
    thread and read at every sample by the audio thread; each is a lock-free
    32-bit atomic accessed with relaxed ordering.
*/
class VaskelProcessor final : public juce::AudioProcessor
{
public:
    //==============================================================================
    VaskelProcessor();
    ~VaskelProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) VASKEL_NONBLOCKING override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** The seven effect settings, in knob order. */
    enum class Setting
    {
        phaseRate,
        phaseDepth,
        flangeRate,
        flangeDepth,
        delayTime,
        delayFeedback,
        mix
    };

    static constexpr int numSettings = 7;

    /** Everything about one setting: the processor's atomic, the knob's caption,
        vaskel-render's option, and the knob's range, step and starting value,
        which is also the setting's default. The chain keeps each setting inside
        its range. */
    struct SettingInfo
    {
        std::atomic<float> VaskelProcessor::*member;
        const char* caption;
        const char* option;
        float minimum, maximum, step, initial;
    };

    static constexpr const SettingInfo& info (Setting s) noexcept { return settingTable[static_cast<size_t> (s)]; }

    // The effect settings, in knob order; each starts at its default.
    std::atomic<float> phaseRate { info (Setting::phaseRate).initial };
    std::atomic<float> phaseDepth { info (Setting::phaseDepth).initial };
    std::atomic<float> flangeRate { info (Setting::flangeRate).initial };
    std::atomic<float> flangeDepth { info (Setting::flangeDepth).initial };
    std::atomic<float> delayTime { info (Setting::delayTime).initial };
    std::atomic<float> delayFeedback { info (Setting::delayFeedback).initial };
    std::atomic<float> mix { info (Setting::mix).initial };

    static_assert (std::atomic<float>::is_always_lock_free, "settings must be lock-free");

    /** The table of the settings, one row each, in knob order. */
    static constexpr std::array<SettingInfo, numSettings> settingTable { {
        { &VaskelProcessor::phaseRate, "PHASE RATE", "--phase-rate", 0.02f, 3.0f, 0.01f, 0.5f },
        { &VaskelProcessor::phaseDepth, "PHASE DEPTH", "--phase-depth", 0.0f, 1.0f, 0.01f, 0.5f },
        { &VaskelProcessor::flangeRate, "FLANGE RATE", "--flange-rate", 0.02f, 3.0f, 0.01f, 0.3f },
        { &VaskelProcessor::flangeDepth, "FLANGE DEPTH", "--flange-depth", 0.0f, 1.0f, 0.01f, 0.4f },
        { &VaskelProcessor::delayTime, "DELAY TIME", "--delay-time", 0.01f, 1.0f, 0.01f, 0.3f },
        { &VaskelProcessor::delayFeedback, "DELAY FDBK", "--delay-feedback", 0.0f, 0.9f, 0.01f, 0.4f },
        { &VaskelProcessor::mix, "MIX", "--mix", 0.0f, 1.0f, 0.01f, 0.5f },
    } };

    /** The atomic of one table row. */
    std::atomic<float>& setting (const SettingInfo& row) noexcept { return this->*row.member; }
    std::atomic<float>& setting (Setting s) noexcept { return setting (info (s)); }

    //==============================================================================
    /** The engine's state, read by tests and tools; only the engine writes it. */
    double getCurrentSampleRate() const noexcept { return currentSampleRate; }
    float getPhaseLfoPhase() const noexcept { return phaseLfoPhase; }
    float getFlangeLfoPhase() const noexcept { return flangeLfoPhase; }
    const juce::AudioBuffer<float>& getDelayBuffer() const noexcept { return delayBuffer; }
    int getWritePos() const noexcept { return writePos; }
    int getDelayLength() const noexcept { return delayLength; }

    /** No delay memory cell ever holds more than this in magnitude. A stable
        signal never comes near it; a runaway feedback loop stops here instead of
        overflowing, so the echo recovers once the feedback is turned down. */
    static constexpr float memoryBound = 1.0e6f;

private:
    //==============================================================================
    void runFramesDirectly (float* left, float* right, int numSamples) noexcept;
    void runChain (float* left, float* right, int numSamples) noexcept;
    void readSettings (int numSamples) noexcept;
    void runOscillators (int numSamples) noexcept;
    void computePhaseGain (int numSamples) noexcept;
    void prepareTaps (int numSamples) noexcept;
    void runDelayLines (float* left, float* right, int numSamples) noexcept;
    static void softClip (float* left, float* right, int numSamples) noexcept;

    /** Frames per pass. Fixed, so processing never allocates whatever the block
        size; a multiple of the four frames the passes take at once. */
    static constexpr int chunkSize = 256;

    /** Blocks shorter than this run frame by frame, without the passes. */
    static constexpr int shortestChunk = 4;

    double currentSampleRate = 44100.0;
    float phaseLfoPhase = 0.0f;
    float flangeLfoPhase = 0.0f;
    juce::AudioBuffer<float> delayBuffer;
    int writePos = 0;
    int delayLength = 0;
    bool echoNearWrite = true; // an echo tap may fall among the four cells being written

    /** One chunk's worth of what each pass hands to the next, one array per
        quantity and frame. */
    struct ChunkScratch
    {
        float settings[numSettings][chunkSize]; // as read at each frame, inside its range
        float phaseSine[chunkSize];
        float flangeSine[chunkSize];
        float phaseGain[chunkSize]; // the PHASE stage's blend q
        int writeCell[chunkSize];
        int flangerTap[chunkSize];
        int echoTap[chunkSize];
        bool hazard[chunkSize / 4];      // the delay lines take these four frames one by one
        bool echoInOrder[chunkSize / 4]; // these four echo taps are consecutive cells

        const float* values (Setting s) const noexcept { return settings[static_cast<size_t> (s)]; }
    };

    ChunkScratch scratch {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VaskelProcessor)
};
