#pragma once

#include "Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** Vaskel's look-and-feel: a colour table from the palette, and flat dark text
    buttons, text-editor outlines and combo boxes with corners of 4. Everything
    else, the rotary knobs included, is LookAndFeel_V4's drawing. */
class OrlentaLAF final : public juce::LookAndFeel_V4
{
public:
    OrlentaLAF();
    ~OrlentaLAF() override;

    /** The typeface every text of the window is asked for by name. */
    static constexpr const char* typefaceName = "Helvetica Neue";

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    void drawButtonBackground (juce::Graphics& g,
                               juce::Button& button,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;

    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;

    void drawButtonText (juce::Graphics& g,
                         juce::TextButton& button,
                         bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    void drawComboBox (juce::Graphics& g,
                       int width,
                       int height,
                       bool isButtonDown,
                       int buttonX,
                       int buttonY,
                       int buttonW,
                       int buttonH,
                       juce::ComboBox& box) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrlentaLAF)
};
