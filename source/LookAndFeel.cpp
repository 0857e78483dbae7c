/*
 * Gives the framework's widgets the palette's colours in two ways. The constructor fills the
 * colour table that inherited drawing looks up, while the drawing overrides read the palette
 * directly each time they paint. A later change of the accent therefore reaches the overrides at
 * their next repaint but leaves the table as it was. Colours set on a single button, text editor
 * or combo box do not alter what the overrides draw.
 */
#include "LookAndFeel.h"

namespace
{
    constexpr float cornerSize = 4.0f;
}

//==============================================================================
OrlentaLAF::OrlentaLAF()
{
    // The three accent entries copy the accent as it is now: an editor builds its
    // look-and-feel before it switches the accent.
    setColour (juce::ResizableWindow::backgroundColourId, OL::bg);
    setColour (juce::TextEditor::backgroundColourId, OL::surface);
    setColour (juce::TextEditor::textColourId, OL::text);
    setColour (juce::TextEditor::outlineColourId, OL::border);
    setColour (juce::TextEditor::focusedOutlineColourId, OL::accent);
    setColour (juce::ComboBox::backgroundColourId, OL::surface);
    setColour (juce::ComboBox::textColourId, OL::text);
    setColour (juce::ComboBox::outlineColourId, OL::border);
    setColour (juce::ComboBox::arrowColourId, OL::textMuted);
    setColour (juce::PopupMenu::backgroundColourId, OL::surfaceRaised);
    setColour (juce::PopupMenu::textColourId, OL::text);
    // This tint is a palette constant, so unlike the highlighted text's colour it does not depend
    // on when the object is built.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, OL::accentBg);
    setColour (juce::PopupMenu::highlightedTextColourId, OL::accent);
    setColour (juce::ScrollBar::thumbColourId, OL::border);
    setColour (juce::ScrollBar::trackColourId, OL::bg);
    setColour (juce::TextButton::buttonColourId, OL::surfaceRaised);
    setColour (juce::TextButton::textColourOffId, OL::text);
    setColour (juce::TextButton::textColourOnId, OL::accent);
}

OrlentaLAF::~OrlentaLAF() = default;

//==============================================================================
juce::Typeface::Ptr OrlentaLAF::getTypefaceForFont (const juce::Font&)
{
    // The requested font is ignored, so its name and style make no difference here. The height of
    // 13 does not limit the size of text, as a typeface is scalable.
    return juce::Typeface::createSystemTypefaceFor (
        juce::Font (juce::FontOptions (typefaceName, 13.0f, juce::Font::plain)));
}

void OrlentaLAF::drawButtonBackground (juce::Graphics& g,
                                       juce::Button& button,
                                       const juce::Colour&,
                                       bool shouldDrawButtonAsHighlighted,
                                       bool shouldDrawButtonAsDown)
{
    // The half-pixel inset keeps the whole outline inside the button's bounds.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);

    // Pressed is tested before highlighted, because a button under the mouse is usually both while
    // it is held down.
    g.setColour (shouldDrawButtonAsDown ? OL::accentBg
                                        : (shouldDrawButtonAsHighlighted ? OL::surfaceRaised : OL::surface));
    g.fillRoundedRectangle (bounds, cornerSize);

    g.setColour (shouldDrawButtonAsHighlighted ? OL::accent.withAlpha (0.4f) : OL::border);
    g.drawRoundedRectangle (bounds, cornerSize, 0.5f);
}

juce::Font OrlentaLAF::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The text grows with the button up to a height of 10: a 20-pixel button gets 8.4, and a
    // 24-pixel one would get 10.08 and is held at 10.
    const auto height = juce::jmin (static_cast<float> (buttonHeight) * 0.42f, 10.0f);
    return juce::Font (juce::FontOptions (typefaceName, height, juce::Font::bold));
}

void OrlentaLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (OL::text);
    // Asking getTextButtonFont keeps the drawn text the same size as the font the framework is
    // given when it asks for it.
    g.setFont (getTextButtonFont (button, button.getHeight()));
    // The last argument turns off the ellipsis, so a caption that is too long is not shortened
    // with dots.
    g.drawText (button.getButtonText(),
                juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (button.getWidth()), static_cast<float> (button.getHeight())),
                juce::Justification::centred,
                false);
}

void OrlentaLAF::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (OL::border);
    g.drawRoundedRectangle (0.5f, 0.5f, static_cast<float> (width) - 1.0f, static_cast<float> (height) - 1.0f, cornerSize, 1.0f);
}

void OrlentaLAF::drawComboBox (juce::Graphics& g,
                               int width,
                               int height,
                               bool,
                               int,
                               int,
                               int buttonW,
                               int,
                               juce::ComboBox&)
{
    const juce::Rectangle<float> box (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height));

    g.setColour (OL::surface);
    g.fillRoundedRectangle (box, cornerSize);
    g.setColour (OL::border);
    g.drawRoundedRectangle (box, cornerSize, 0.5f);

    // The arrow is placed from the right edge, using only the button's width: a 120-pixel box with
    // a 30-pixel button gives cx = 105.
    const auto cx = static_cast<float> (width) - static_cast<float> (buttonW) * 0.5f;
    const auto cy = static_cast<float> (height) * 0.5f;

    juce::Path arrow;
    // Eight wide and four high, pointing down, with its tip one pixel left of cx: for cx = 105 it
    // spans 100 to 108 with the tip at 104.
    arrow.addTriangle (cx - 5.0f, cy - 2.0f, cx + 3.0f, cy - 2.0f, cx - 1.0f, cy + 2.0f);

    g.setColour (OL::textMuted);
    g.fillPath (arrow);
}
