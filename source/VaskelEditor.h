#pragma once

#include "LookAndFeel.h"
#include "VaskelProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

//==============================================================================
/** Vaskel's window: a dark background with a header and title, and a bank of
    seven knobs that write the effect settings straight into the processor.

    Every opening sets the knobs to their starting values, and shortly afterwards
    their pending change notifications write those values into the settings.
*/
class VaskelEditor final : public juce::AudioProcessorEditor
{
public:
    explicit VaskelEditor (VaskelProcessor& p);
    ~VaskelEditor() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    static constexpr int numKnobs = 7;

    /** The knobs and their captions in knob order, for layout and for tests. */
    std::array<juce::Slider*, numKnobs> getKnobs() noexcept;
    std::array<juce::Label*, numKnobs> getCaptions() noexcept;
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    OrlentaLAF& getOrlentaLookAndFeel() noexcept { return laf; }

private:
    //==============================================================================
    VaskelProcessor& processorRef;
    OrlentaLAF laf;
    juce::Label titleLabel { {}, {} };

    juce::Slider phaseRateSlider;
    juce::Slider phaseDepthSlider;
    juce::Slider flangeRateSlider;
    juce::Slider flangeDepthSlider;
    juce::Slider delayTimeSlider;
    juce::Slider delayFeedbackSlider;
    juce::Slider mixSlider;

    juce::Label phaseRateLabel { {}, {} };
    juce::Label phaseDepthLabel { {}, {} };
    juce::Label flangeRateLabel { {}, {} };
    juce::Label flangeDepthLabel { {}, {} };
    juce::Label delayTimeLabel { {}, {} };
    juce::Label delayFeedbackLabel { {}, {} };
    juce::Label mixLabel { {}, {} };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VaskelEditor)
};
