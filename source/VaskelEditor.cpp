#include "VaskelEditor.h"

namespace
{
    constexpr int headerHeight = 40;
    constexpr int gap = 12;
    constexpr int firstRowY = 76;
    constexpr int captionHeight = 14;
}

//==============================================================================
VaskelEditor::VaskelEditor (VaskelProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p)
{
    setLookAndFeel (&laf);

    // After the look-and-feel has copied the old accent: the first editor of a
    // process keeps it in its colour table while its knobs take the new one.
    OL::accent = OL::pastel[2];

    // An LV2 host that passes no scale of its own (jalv's GTK window, say)
    // sizes the window in the desktop's logical pixels, while the framework
    // draws plug-ins at scale 1 on Linux: the editor would fill a quarter of
    // the window at desktop scale 2. Such a host takes the window's size as
    // given in its own units and sets it so, so the editor opens at scale 1
    // and then follows the desktop's scale, filling the window that holds it.
    // VST3 hosts and the standalone window give the scale themselves.
    if (processorRef.wrapperType == juce::AudioProcessor::wrapperType_LV2)
    {
        if (const auto scale = desktopScale(); scale > 1)
        {
            desktopScaleFollowed = scale;
            parentProbe = std::make_unique<ParentWindowProbe>();

            if (auto& following = followingEditors(); following.count++ == 0)
                following.scaleBefore = juce::Desktop::getInstance().getGlobalScaleFactor();

            startTimer (100);
        }
    }

    setSize (defaultWidth, defaultHeight);
    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);

    titleLabel.setText ("Orlenta - Vaskel", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (juce::FontOptions (OrlentaLAF::typefaceName, 12.0f, juce::Font::bold)));
    titleLabel.setColour (juce::Label::textColourId, OL::text.withAlpha (static_cast<juce::uint8> (0x80)));
    addAndMakeVisible (titleLabel);

    auto setupKnob = [this] (juce::Slider& slider,
                             juce::Label& label,
                             const juce::String& caption,
                             float minimum,
                             float maximum,
                             float initial,
                             float interval)
    {
        slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 44, 14);
        slider.setRange (minimum, maximum, interval);
        // No handler is attached yet: the notification arrives after the
        // constructor, and then writes the knob's value into its setting.
        slider.setValue (initial, juce::sendNotificationAsync);
        slider.setColour (juce::Slider::rotarySliderFillColourId, OL::accent);
        slider.setColour (juce::Slider::thumbColourId, OL::accent);
        slider.setColour (juce::Slider::textBoxTextColourId, OL::text);
        slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (slider);

        label.setText (caption, juce::dontSendNotification);
        label.setFont (juce::Font (juce::FontOptions (OrlentaLAF::typefaceName, 8.0f, juce::Font::plain)));
        label.setColour (juce::Label::textColourId, OL::textMuted);
        label.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (label);
    };

    for (size_t k = 0; k < knobs.size(); ++k)
    {
        const auto& row = VaskelProcessor::settingTable[k];
        setupKnob (knobs[k].slider, knobs[k].caption, row.caption, row.minimum, row.maximum, row.initial, row.step);
    }

    // Attached after every knob is set up, so the pending notifications, not
    // the set-up itself, write the knobs' values into the settings.
    for (size_t k = 0; k < knobs.size(); ++k)
    {
        auto* slider = &knobs[k].slider;
        auto* setting = &processorRef.setting (VaskelProcessor::settingTable[k]);
        slider->onValueChange = [slider, setting]
        { setting->store (static_cast<float> (slider->getValue()), std::memory_order_relaxed); };
    }
}

VaskelEditor::~VaskelEditor()
{
    stopFollowingTheDesktop();
    setLookAndFeel (nullptr);
}

//==============================================================================
std::array<juce::Slider*, VaskelEditor::numKnobs> VaskelEditor::getKnobs() noexcept
{
    std::array<juce::Slider*, numKnobs> result {};

    for (size_t k = 0; k < knobs.size(); ++k)
        result[k] = &knobs[k].slider;

    return result;
}

std::array<juce::Label*, VaskelEditor::numKnobs> VaskelEditor::getCaptions() noexcept
{
    std::array<juce::Label*, numKnobs> result {};

    for (size_t k = 0; k < knobs.size(); ++k)
        result[k] = &knobs[k].caption;

    return result;
}

void VaskelEditor::setScaleFactor (float newScale)
{
    // A host that gives its own scale is followed as given, not on top of the
    // desktop's.
    if (! juce::approximatelyEqual (newScale, 1.0f))
        stopFollowingTheDesktop();

    juce::AudioProcessorEditor::setScaleFactor (newScale);
}

VaskelEditor::FollowingEditors& VaskelEditor::followingEditors()
{
    static FollowingEditors editors;
    return editors;
}

void VaskelEditor::stopFollowingTheDesktop()
{
    if (desktopScaleFollowed == 0)
        return;

    // The global scale is every window's of the framework in this process:
    // once the last editor following the desktop closes, later windows start
    // from the scale the first one found.
    stopTimer();
    desktopScaleFollowed = 0;
    parentProbe.reset();

    if (auto& following = followingEditors(); --following.count == 0)
        juce::Desktop::getInstance().setGlobalScaleFactor (following.scaleBefore);
}

void VaskelEditor::timerCallback()
{
    auto* window = getTopLevelComponent();
    auto* peer = window != nullptr ? window->getPeer() : nullptr;

    if (peer == nullptr)
        return;

    const auto parent = parentProbe->parentSize (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()));

    if (parent.width <= 0 || parent.height <= 0)
        return;

    auto& desktop = juce::Desktop::getInstance();
    const auto scale = static_cast<float> (desktopScaleFollowed);

    if (! juce::approximatelyEqual (desktop.getGlobalScaleFactor(), scale))
        desktop.setGlobalScaleFactor (scale);

    // The window fills its holder, drawn at the desktop's resolution.
    const auto width = juce::roundToInt (static_cast<float> (parent.width) / scale);
    const auto height = juce::roundToInt (static_cast<float> (parent.height) / scale);

    if (window->getWidth() != width || window->getHeight() != height)
        window->setSize (width, height);
}

//==============================================================================
void VaskelEditor::paint (juce::Graphics& g)
{
    const auto width = static_cast<float> (getWidth());

    g.fillAll (OL::bg);

    g.setColour (OL::surface);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, width, static_cast<float> (headerHeight)));

    g.setColour (OL::border);
    g.drawLine (0.0f, static_cast<float> (headerHeight), width, static_cast<float> (headerHeight), 1.0f);
}

void VaskelEditor::resized()
{
    titleLabel.setBounds (14, 0, 260, juce::jmin (getHeight(), headerHeight));

    // The grid follows the width only: five columns share the content area
    // (inset by one gap) after four gaps; the second row sits one gap below the
    // first row's captions, under columns 1 and 2.
    const auto b = (juce::jmax (getWidth() - 2 * gap, 0) - 4 * gap) / 5;
    const auto columnX = [b] (int column)
    { return gap + column * (b + gap); };
    const auto secondRowY = firstRowY + b + captionHeight + gap;

    for (int k = 0; k < numKnobs; ++k)
    {
        const auto inFirstRow = k < 5;
        const auto x = columnX (inFirstRow ? k : k - 4);
        const auto y = inFirstRow ? firstRowY : secondRowY;
        auto& knob = knobs[static_cast<size_t> (k)];

        knob.slider.setBounds (x, y, b, b);
        knob.caption.setBounds (x, y + b, b, captionHeight);
    }
}
