// The editor's layout: its window's limits, the knob grid, the knobs and
// captions the settings table asks for, and their value boxes.
#include "EditorTest.h"

//==============================================================================
TEST (Editor, WindowSizeLimitsTitleAndPaint)
{
    VaskelProcessor processor;
    VaskelEditor editor (processor);

    EXPECT_EQ (editor.getWidth(), 650);
    EXPECT_EQ (editor.getHeight(), 380);
    EXPECT_TRUE (editor.isResizable());
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 450);
    EXPECT_EQ (constrainer->getMinimumHeight(), 280);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1100);
    EXPECT_EQ (constrainer->getMaximumHeight(), 600);
    // Zero means no fixed ratio, so width and height may be dragged independently.
    EXPECT_EQ (constrainer->getFixedAspectRatio(), 0.0);

    auto& title = editor.getTitleLabel();
    EXPECT_EQ (title.getText(), "Orlenta - Vaskel");
    EXPECT_EQ (title.getFont().getTypefaceName(), "Helvetica Neue");
    EXPECT_FLOAT_EQ (title.getFont().getHeight(), 12.0f);
    EXPECT_TRUE (title.getFont().isBold());
    EXPECT_EQ (title.findColour (juce::Label::textColourId).getARGB(), 0x80EEEEEEu);
    EXPECT_EQ (title.getBounds(), juce::Rectangle<int> (14, 0, 260, 40));

    // Shorter than the header: the title keeps its place and width, while its height shrinks from
    // 40 to the window's 30. The size can go below the constrainer's minimum of 280 because
    // setSize sets the bounds directly.
    editor.setSize (700, 30);
    EXPECT_EQ (title.getBounds(), juce::Rectangle<int> (14, 0, 260, 30));
    editor.setSize (650, 380);

    // Calling paint directly leaves out the child components. (300, 100) therefore shows the
    // background although the third knob covers x 266 to 380 there.
    const auto image = render ([&] (juce::Graphics& g)
                               { editor.paint (g); },
                               650, 380);
    EXPECT_EQ (image.getPixelAt (300, 20), design::surface);
    EXPECT_EQ (image.getPixelAt (640, 5), design::surface);
    EXPECT_EQ (image.getPixelAt (300, 100), design::bg);
    EXPECT_EQ (image.getPixelAt (5, 370), design::bg);

    // The rule straddles y = 40: a faint light line over both neighbours.
    EXPECT_GT (image.getPixelAt (300, 39).getBrightness(), design::surface.getBrightness());
    EXPECT_GT (image.getPixelAt (300, 40).getBrightness(), design::bg.getBrightness());
    EXPECT_EQ (image.getPixelAt (300, 42), design::bg);
}

TEST (Editor, KnobGridFollowsTheWidthOnly)
{
    VaskelProcessor processor;
    VaskelEditor editor (processor);

    // What one window width should give: b is the side of a knob's square and columns holds the
    // left edges of the five columns.
    struct Row
    {
        int width, b;
        int columns[5];
    };

    // Six 12-pixel gaps come off the width and the rest is split in five, rounded down: (650 - 72)
    // / 5 gives 115. The columns then step by b + 12, so 12, 139, 266 and so on.
    for (const auto& row : { Row { 450, 75, { 12, 99, 186, 273, 360 } }, Row { 650, 115, { 12, 139, 266, 393, 520 } },
                             Row { 1100, 205, { 12, 229, 446, 663, 880 } } })
    {
        for (const int height : { 280, 380, 600 })
        {
            SCOPED_TRACE (juce::String (row.width) + "x" + juce::String (height));
            editor.setSize (row.width, height);
            const auto knobs = editor.getKnobs();
            const auto captions = editor.getCaptions();
            // Below the first row come its 14-pixel captions and a 12-pixel gap: at width 650, 76
            // + 115 + 14 + 12 = 217.
            const int secondRowY = 76 + row.b + 14 + 12;

            for (size_t k = 0; k < 7; ++k)
            {
                // Knobs 5 and 6 sit under the second and third columns, at 139 and 266 for width
                // 650.
                const auto x = k < 5 ? row.columns[k] : row.columns[k - 4];
                const auto y = k < 5 ? 76 : secondRowY;
                EXPECT_EQ (knobs[k]->getBounds(), juce::Rectangle<int> (x, y, row.b, row.b)) << k;
                EXPECT_EQ (captions[k]->getBounds(), juce::Rectangle<int> (x, y + row.b, row.b, 14)) << k;
            }
        }
    }

    // At the default size both rows and their captions lie inside the window.
    editor.setSize (650, 380);
    // The second row's captions end at 217 + 115 + 14 = 346, inside the height of 380.
    for (auto* caption : editor.getCaptions())
        EXPECT_TRUE (editor.getLocalBounds().contains (caption->getBounds()));

    // Each width is tried because rounding the knob size down changes the leftover pixels from one
    // width to the next. ASSERT ends the test at the first overlap instead of repeating it for
    // hundreds of widths.
    for (int width = 450; width <= 1100; ++width)
    {
        editor.setSize (width, 380);
        const auto knobs = editor.getKnobs();
        const auto captions = editor.getCaptions();

        for (size_t a = 0; a < 7; ++a)
        {
            for (size_t b = a + 1; b < 7; ++b)
            {
                ASSERT_FALSE (knobs[a]->getBounds().intersects (knobs[b]->getBounds())) << width;
                ASSERT_FALSE (captions[a]->getBounds().intersects (captions[b]->getBounds())) << width;
                ASSERT_FALSE (knobs[a]->getBounds().intersects (captions[b]->getBounds())) << width;
            }
        }
    }
}

TEST (Editor, KnobsAndCaptionsAreSetUpAsTheTableSays)
{
    VaskelProcessor processor;
    VaskelEditor editor (processor);

    struct Knob
    {
        const char* caption;
        double minimum, maximum, initial;
    };
    // In the order of getKnobs and getCaptions, since the index joins a row to its knob.
    const Knob table[] = { { "PHASE RATE", 0.02, 3.0, 0.5 }, { "PHASE DEPTH", 0.0, 1.0, 0.5 }, { "FLANGE RATE", 0.02, 3.0, 0.3 }, { "FLANGE DEPTH", 0.0, 1.0, 0.4 }, { "DELAY TIME", 0.01, 1.0, 0.3 }, { "DELAY FDBK", 0.0, 0.9, 0.4 }, { "MIX", 0.0, 1.0, 0.5 } };

    for (size_t k = 0; k < 7; ++k)
    {
        SCOPED_TRACE (table[k].caption);
        auto* knob = editor.getKnobs()[k];
        auto* caption = editor.getCaptions()[k];

        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (knob->isTextBoxEditable());
        // The tolerance lets a limit pass through float: 0.9f lies about 2.4e-8 from 0.9.
        EXPECT_NEAR (knob->getMinimum(), table[k].minimum, 1.0e-7);
        EXPECT_NEAR (knob->getMaximum(), table[k].maximum, 1.0e-7);
        EXPECT_NEAR (knob->getInterval(), 0.01, 1.0e-7);
        EXPECT_NEAR (knob->getValue(), table[k].initial, 1.0e-7);
        EXPECT_EQ (knob->getNumDecimalPlacesToDisplay(), 2);
        EXPECT_EQ (knob->findColour (juce::Slider::textBoxTextColourId), design::text);
        EXPECT_EQ (knob->findColour (juce::Slider::textBoxOutlineColourId), juce::Colours::transparentBlack);
        EXPECT_TRUE (knob->isVisible());

        EXPECT_EQ (caption->getText(), table[k].caption);
        EXPECT_EQ (caption->getFont().getTypefaceName(), "Helvetica Neue");
        EXPECT_FALSE (caption->getFont().isBold());
        EXPECT_EQ (caption->findColour (juce::Label::textColourId), design::textMuted);
        EXPECT_EQ (caption->getJustificationType(), juce::Justification::centred);
        EXPECT_TRUE (caption->isVisible());
    }
}

TEST (Editor, ValuesShowInTheirBoxBelowEachKnobAndCaptionsInSmallType)
{
    // Read back from the drawn editor: each value's text lies in a 44 x 14 box
    // centred at the knob's foot, and each caption is in 8-pixel type.
    VaskelProcessor processor;
    VaskelEditor editor (processor);
    // A snapshot draws the children too, which calling paint would not.
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
    // Text is grey (the accent arcs are not), at least this light.
    const auto greyFrom = [] (int least)
    {
        // Takes least by value, because the returned test outlives this call.
        return [least] (juce::Colour c)
        {
            // The accent 0xFFFF8D has 114 between its highest and lowest channel and is rejected;
            // the greys have almost none.
            const auto [low, high] = std::minmax ({ c.getRed(), c.getGreen(), c.getBlue() });
            return low >= least && high - low < 16;
        };
    };

    for (size_t k = 0; k < VaskelEditor::numKnobs; ++k)
    {
        SCOPED_TRACE (k);
        const auto knob = editor.getKnobs()[k]->getBounds();
        const auto value = pixelsWhere (image, knob, greyFrom (0x90));
        ASSERT_FALSE (value.isEmpty()) << "no value shown";
        // For the first knob, at (12, 76) and 115 wide, the centre is x = 69, so the box starts at
        // (47, 177) and has its foot at y = 191.
        EXPECT_TRUE (juce::Rectangle<int> (knob.getCentreX() - 22, knob.getBottom() - 14, 44, 14).contains (value)) << value.toString();

        const auto captionBounds = editor.getCaptions()[k]->getBounds();
        // The caption colour is half transparent: 0xEE at alpha 0x80 over 0x1E comes out near
        // 0x86, below the 0x90 used for values, so a lower limit is needed.
        const auto caption = pixelsWhere (image, captionBounds, greyFrom (0x50));
        ASSERT_FALSE (caption.isEmpty()) << "no caption shown";
        EXPECT_LE (caption.getHeight(), 5) << "8-pixel type's capitals stand 5 pixels tall, 11-pixel type's 7: " << caption.toString();
    }
}
