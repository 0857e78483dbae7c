#pragma once

#include "Chain.h"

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
    /** The seven effect settings and their table (Settings.h). */
    using Setting = vaskel::Setting;
    using SettingInfo = vaskel::SettingInfo;
    static constexpr int numSettings = vaskel::numSettings;
    static constexpr const auto& settingTable = vaskel::settingTable;
    static constexpr const SettingInfo& info (Setting s) noexcept { return vaskel::info (s); }

    // The effect settings, in knob order; each starts at its default.
    std::atomic<float> phaseRate { info (Setting::phaseRate).initial };
    std::atomic<float> phaseDepth { info (Setting::phaseDepth).initial };
    std::atomic<float> flangeRate { info (Setting::flangeRate).initial };
    std::atomic<float> flangeDepth { info (Setting::flangeDepth).initial };
    std::atomic<float> delayTime { info (Setting::delayTime).initial };
    std::atomic<float> delayFeedback { info (Setting::delayFeedback).initial };
    std::atomic<float> mix { info (Setting::mix).initial };

    static_assert (std::atomic<float>::is_always_lock_free, "settings must be lock-free");

    /** Each table row's atomic, in knob order. */
    static constexpr std::array<std::atomic<float> VaskelProcessor::*, numSettings> settingMembers { {
        &VaskelProcessor::phaseRate,
        &VaskelProcessor::phaseDepth,
        &VaskelProcessor::flangeRate,
        &VaskelProcessor::flangeDepth,
        &VaskelProcessor::delayTime,
        &VaskelProcessor::delayFeedback,
        &VaskelProcessor::mix,
    } };

    /** The atomic of one table row. */
    std::atomic<float>& setting (const SettingInfo& row) noexcept
    {
        jassert (&row >= settingTable.data() && &row < settingTable.data() + numSettings);
        return this->*settingMembers[static_cast<size_t> (&row - settingTable.data())];
    }

    std::atomic<float>& setting (Setting s) noexcept { return setting (info (s)); }

    //==============================================================================
    /** The engine's state, read by tests and tools; only the engine writes it. */
    double getCurrentSampleRate() const noexcept { return currentSampleRate; }
    float getPhaseLfoPhase() const noexcept { return phaseLfoPhase; }
    float getFlangeLfoPhase() const noexcept { return flangeLfoPhase; }
    const juce::AudioBuffer<float>& getDelayBuffer() const noexcept { return delayBuffer; }
    int getWritePos() const noexcept { return writePos; }
    int getDelayLength() const noexcept { return delayLength; }

    /** No delay memory cell ever holds more than this in magnitude (Chain.h). */
    static constexpr float memoryBound = vaskel::chain::memoryBound;

private:
    //==============================================================================
    /** The settings' atomics, as the chain reads them. */
    vaskel::chain::SettingSources settingSources() const noexcept;

    double currentSampleRate = 44100.0;
    float phaseLfoPhase = 0.0f;
    float flangeLfoPhase = 0.0f;
    juce::AudioBuffer<float> delayBuffer;
    int writePos = 0;
    int delayLength = 0;
    bool echoNearWrite = true; // an echo tap may fall among the four cells being written

    vaskel::chain::ChunkScratch scratch {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VaskelProcessor)
};
