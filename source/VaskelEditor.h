#pragma once

#include "DesktopScale.h"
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
    , private juce::Timer
{
public:
    explicit VaskelEditor (VaskelProcessor& p);
    ~VaskelEditor() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void setScaleFactor (float newScale) override;

    //==============================================================================
    static constexpr int numKnobs = VaskelProcessor::numSettings;

    /** The window's size when it opens, and the sizes it can be given. */
    static constexpr int defaultWidth = 650, defaultHeight = 380;
    static constexpr int minimumWidth = 450, minimumHeight = 280;
    static constexpr int maximumWidth = 1100, maximumHeight = 600;

    /** The knobs and their captions in knob order, for tests. */
    std::array<juce::Slider*, numKnobs> getKnobs() noexcept;
    std::array<juce::Label*, numKnobs> getCaptions() noexcept;
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    OrlentaLAF& getOrlentaLookAndFeel() noexcept { return laf; }

private:
    //==============================================================================
    VaskelProcessor& processorRef;
    OrlentaLAF laf;
    juce::Label titleLabel { {}, {} };

    /** One knob of the bank with its caption; the bank follows the settings'
        table row by row. */
    struct Knob
    {
        juce::Slider slider;
        juce::Label caption { {}, {} };
    };

    std::array<Knob, numKnobs> knobs;

    void timerCallback() override;

    /** The desktop's scale, which this editor follows for an LV2 host that
        gives none; 0 while it follows the host's. */
    int desktopScaleFollowed = 0;

    /** While the desktop's scale is followed: the window system asked for the
        size of the window holding the editor. */
    std::unique_ptr<ParentWindowProbe> parentProbe;

    /** The editors following the desktop's scale, and the framework's global
        scale before the first of them, given back when the last one closes,
        in whichever order they close. Message thread only. */
    struct FollowingEditors
    {
        int count = 0;
        float scaleBefore = 1.0f;
    };

    static FollowingEditors& followingEditors();

    void stopFollowingTheDesktop();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VaskelEditor)
};
