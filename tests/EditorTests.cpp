/*
 * Checks the plug-in's editor through its JUCE components and through the pixels it draws. Most
 * tests build a VaskelProcessor, open a VaskelEditor on it and then read bounds, colours, text or
 * the processor's atomic settings; a few drive the look and feel directly into an image. The
 * editor's opening writes wait on the message loop, so a test that needs them runs the pending
 * messages first. The accent colour, the desktop's scale and the environment are shared by the
 * whole process: the first-accent test starts a fresh process if the accent has moved on.
 */
#include "Palette.h"
#include "VaskelEditor.h"
#include "VaskelProcessor.h"
#include "support/ChildProgram.h"
#include "support/MessagePump.h"
#include "support/ProcessorSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace
{
    // Runs draw at once on a fresh image that starts fully transparent, so a pixel nothing has
    // drawn on reads back with alpha 0 and faint fills keep their own alpha.
    juce::Image render (std::function<void (juce::Graphics&)> draw, int width, int height)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        draw (g);
        return image;
    }

    /** The design's colours, written out here rather than taken from the
        palette, so that a wrong value there shows. */
    namespace design
    {
        const juce::Colour bg { 0xFF1E1E1E }, surface { 0xFF252528 }, surfaceRaised { 0xFF2C2C30 }, border { 0x18FFFFFF },
            text { 0xFFEEEEEE }, textMuted { 0x80EEEEEE }, accentBg { 0x18FF8A80 }, firstAccent { 0xFFFF8A80 }, accent { 0xFFFFFF8D };
    }

    /** The smallest rectangle holding every pixel of the area that passes. */
    template <typename Test>
    juce::Rectangle<int> pixelsWhere (const juce::Image& image, juce::Rectangle<int> area, Test&& passes)
    {
        // Stays empty when no pixel passes, so callers test isEmpty before using it. Passing
        // pixels at (3, 4) and (6, 5) give (3, 4, 4, 2), which also covers pixels between them
        // that failed.
        juce::Rectangle<int> found;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (passes (image.getPixelAt (x, y)))
                    found = found.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : found.getUnion ({ x, y, 1, 1 });

        return found;
    }

    // Gives the first child that is a Label, which for a slider with a text box is its value box;
    // null when there is none. The slider owns it, so the pointer is good only while the slider
    // lives and keeps that box.
    juce::Label* valueBoxOf (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;

        return nullptr;
    }
}

//==============================================================================
// The accent's first value is seen only before anything in the process has
// changed it. CTest runs each test in a process of its own; when the whole
// binary runs in one process and another test came first, the checks run
// again in a fresh process of this binary (through VASKEL_TEST_EMULATOR, when
// the binary runs under an emulator).
TEST (Editor, FirstEditorKeepsTheOldAccentInItsLookAndFeelAndLaterOnesTheNew)
{
    // The accent is process-wide and an editor changes it as it opens, so after an earlier editor,
    // or after the button test, the first value can no longer be seen here.
    if (OL::accent != OL::pastel[0])
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::vector<std::string> command;
        const auto emulator = juce::SystemStats::getEnvironmentVariable ("VASKEL_TEST_EMULATOR", {});

        if (emulator.isNotEmpty())
            command.push_back (emulator.toStdString());

        command.push_back (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString());
        // Built from the running test's own names, so renaming the test keeps the filter right.
        // The child finds the first accent in place, skips this branch and so starts no child of
        // its own.
        command.push_back (std::string ("--gtest_filter=") + test->test_suite_name() + "." + test->name());

        ChildProgram fresh (command);
        ASSERT_TRUE (fresh.started());
        EXPECT_EQ (fresh.waitForExit (std::chrono::minutes (2)), 0) << fresh.everything();
        // Needed besides the exit code, because GoogleTest also returns 0 when a filter selects
        // nothing; this asks for exactly one test run and passed.
        EXPECT_TRUE (fresh.everything().find ("[  PASSED  ] 1 test") != std::string::npos) << fresh.everything();
        return;
    }

    EXPECT_EQ (OL::accent, design::firstAccent);
    const auto accentBg = OL::accentBg;

    VaskelProcessor processor;
    const auto first = design::firstAccent, later = design::accent;
    const int accentIds[] = { juce::TextEditor::focusedOutlineColourId, juce::PopupMenu::highlightedTextColourId,
                              juce::TextButton::textColourOnId };

    {
        // Opening moves the accent on between two steps: the look and feel has by then taken the
        // old colour, and the knobs receive the new one. Changing that order in the editor breaks
        // the checks below.
        VaskelEditor editor (processor);
        EXPECT_EQ (OL::accent, later);

        for (auto id : accentIds)
            EXPECT_EQ (editor.getOrlentaLookAndFeel().findColour (id), first) << std::hex << id;

        for (auto* knob : editor.getKnobs())
        {
            EXPECT_EQ (knob->findColour (juce::Slider::rotarySliderFillColourId), later);
            EXPECT_EQ (knob->findColour (juce::Slider::thumbColourId), later);
        }
    }

    EXPECT_EQ (OL::accent, later) << "closing the editor keeps the accent";

    VaskelEditor second (processor);
    for (auto id : accentIds)
        EXPECT_EQ (second.getOrlentaLookAndFeel().findColour (id), later);

    EXPECT_EQ (OL::accentBg, accentBg);
    EXPECT_EQ (OL::accentBg, design::accentBg);
}

TEST (Editor, LookAndFeelGivesEachWidgetTheDesignsColour)
{
    OrlentaLAF laf;
    // Rows here do not depend on the changing accent, so they hold whatever ran before. accentBg
    // qualifies because opening an editor leaves it alone.
    const std::pair<int, juce::Colour> table[] = {
        { juce::ResizableWindow::backgroundColourId, design::bg },
        { juce::TextEditor::backgroundColourId, design::surface },
        { juce::TextEditor::textColourId, design::text },
        { juce::TextEditor::outlineColourId, design::border },
        { juce::ComboBox::backgroundColourId, design::surface },
        { juce::ComboBox::textColourId, design::text },
        { juce::ComboBox::outlineColourId, design::border },
        { juce::ComboBox::arrowColourId, design::textMuted },
        { juce::PopupMenu::backgroundColourId, design::surfaceRaised },
        { juce::PopupMenu::textColourId, design::text },
        { juce::PopupMenu::highlightedBackgroundColourId, design::accentBg },
        { juce::ScrollBar::thumbColourId, design::border },
        { juce::ScrollBar::trackColourId, design::bg },
        { juce::TextButton::buttonColourId, design::surfaceRaised },
        { juce::TextButton::textColourOffId, design::text },
    };

    for (const auto& [id, colour] : table)
        EXPECT_EQ (laf.findColour (id), colour) << std::hex << id;

    // As a text field shows it: the surface inside the border.
    juce::TextEditor field;
    field.setLookAndFeel (&laf);
    field.setSize (100, 24);
    EXPECT_EQ (field.createComponentSnapshot (field.getLocalBounds()).getPixelAt (50, 12), design::surface);
    field.setLookAndFeel (nullptr);
}

TEST (Editor, KnobArcsAreDrawnInTheAccentOverThePalette)
{
    // What the user sees of each knob: its value arc in the accent, on the
    // editor's background, with the value in the palette's text colour below.
    VaskelProcessor processor;
    VaskelEditor editor (processor);
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds());

    // A pixel matches when each channel is within 3, which admits small rounding from blending but
    // keeps the accent, the text and the background apart.
    const auto near = [] (juce::Colour a, juce::Colour b)
    { return std::abs (a.getRed() - b.getRed()) <= 3 && std::abs (a.getGreen() - b.getGreen()) <= 3 && std::abs (a.getBlue() - b.getBlue()) <= 3; };

    for (size_t k = 0; k < VaskelEditor::numKnobs; ++k)
    {
        SCOPED_TRACE (k);
        const auto bounds = editor.getKnobs()[k]->getBounds();
        int accent = 0, background = 0;

        for (int y = bounds.getY(); y < bounds.getBottom(); ++y)
        {
            for (int x = bounds.getX(); x < bounds.getRight(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                accent += near (pixel, design::accent) ? 1 : 0;
                background += near (pixel, design::bg) ? 1 : 0;
            }
        }

        EXPECT_GT (accent, 100) << "the value arc";
        // A quarter of the square: 115 * 115 / 4 gives 3306 pixels at the default width.
        EXPECT_GT (background, bounds.getWidth() * bounds.getHeight() / 4);
    }
}

TEST (Editor, TextButtonsInEveryState)
{
    OrlentaLAF laf;
    // Fixes the accent so the outline colour does not depend on which tests ran before. It is not
    // put back, which is one reason the first-accent test may have to start a fresh process.
    OL::accent = OL::pastel[2];
    juce::TextButton button ("MMMMMMMM");
    button.setLookAndFeel (&laf);
    button.setSize (120, 30);

    struct State
    {
        bool highlighted, down;
        juce::Colour fill;
        bool accentOutline;
    };

    for (const auto& s : { State { false, false, design::surface, false }, State { true, false, design::surfaceRaised, true },
                           State { true, true, design::accentBg, true } })
    {
        SCOPED_TRACE (juce::String (int (s.highlighted)) + juce::String (int (s.down)));
        // The red handed over as the button's colour matches no expected fill, so a pass shows
        // that it is ignored.
        const auto image = render ([&] (juce::Graphics& g)
                                   { laf.drawButtonBackground (g, button, juce::Colours::red, s.highlighted, s.down); },
                                   120, 30);

        const auto centre = image.getPixelAt (60, 15);
        // With a fill as faint as accentBg the image keeps channels premultiplied by 24/255: 0x8A,
        // which is 138, is held as 13 and reads back near 138, and 0x80 as 12, near 127. The
        // tolerances below cover that rounding.
        EXPECT_NEAR (centre.getAlpha(), s.fill.getAlpha(), 1);
        EXPECT_NEAR (centre.getRed(), s.fill.getRed(), 2);
        EXPECT_NEAR (centre.getGreen(), s.fill.getGreen(), 2);
        EXPECT_NEAR (centre.getBlue(), s.fill.getBlue(), 2);

        // The top edge carries the outline: the accent's yellow, or neutral grey.
        const auto edge = image.getPixelAt (60, 0);
        EXPECT_GT (edge.getAlpha(), 0);
        if (s.accentOutline)
        {
            // Green and blue tell yellow from grey: the accent has 255 against 141. Blending with
            // the fill can shrink the gap, but it has to stay above 20.
            EXPECT_GT ((int) edge.getGreen() - (int) edge.getBlue(), 20);
        }
        else
        {
            EXPECT_LT (std::abs ((int) edge.getGreen() - (int) edge.getBlue()), 8);
        }

        const auto text = render ([&] (juce::Graphics& g)
                                  { laf.drawButtonText (g, button, s.highlighted, s.down); },
                                  120, 30);
        // A default colour is transparent black, so text pixels win by alpha, not by brightness.
        // If nothing was drawn it stays black and fails the comparison.
        juce::Colour brightest;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 120; ++x)
                if (text.getPixelAt (x, y).getAlpha() > brightest.getAlpha())
                    brightest = text.getPixelAt (x, y);
        EXPECT_EQ (brightest.withAlpha (1.0f), design::text);
    }

    // The font takes 0.42 of the button's height with a ceiling of 10: 20 gives 8.4, 24 would give
    // 10.08 and is cut to 10, and so is 300.
    EXPECT_FLOAT_EQ (laf.getTextButtonFont (button, 20).getHeight(), 8.4f);
    EXPECT_FLOAT_EQ (laf.getTextButtonFont (button, 24).getHeight(), 10.0f);
    EXPECT_FLOAT_EQ (laf.getTextButtonFont (button, 300).getHeight(), 10.0f);
    EXPECT_TRUE (laf.getTextButtonFont (button, 20).isBold());
    EXPECT_EQ (laf.getTextButtonFont (button, 20).getTypefaceName(), "Helvetica Neue");
    button.setLookAndFeel (nullptr);
}

TEST (Editor, ComboBoxArrowCorners)
{
    OrlentaLAF laf;
    juce::ComboBox box;
    const auto image = render ([&] (juce::Graphics& g)
                               { laf.drawComboBox (g, 120, 24, false, 100, 0, 20, 24, box); },
                               120, 24);
    // Taken well left of the arrow's zone, which starts at x = 100, so it is plain fill to compare
    // the arrow with.
    const auto background = image.getPixelAt (60, 12);
    EXPECT_EQ (background, design::surface);

    // Inside the triangle (105,10)-(113,10)-(109,14) the muted arrow shows; just
    // outside its corners the box's fill does.
    EXPECT_NE (image.getPixelAt (109, 11), background);
    EXPECT_NE (image.getPixelAt (108, 12), background);
    // The points lie left, right, below and above the triangle, 1 or 2 pixels out, so a larger or
    // shifted arrow could touch one.
    for (const auto& p : { juce::Point<int> (103, 10), juce::Point<int> (114, 10), juce::Point<int> (109, 15), juce::Point<int> (109, 8) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y), background) << p.toString();
}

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
    EXPECT_EQ (constrainer->getFixedAspectRatio(), 0.0);

    auto& title = editor.getTitleLabel();
    EXPECT_EQ (title.getText(), "Orlenta - Vaskel");
    EXPECT_EQ (title.getFont().getTypefaceName(), "Helvetica Neue");
    EXPECT_FLOAT_EQ (title.getFont().getHeight(), 12.0f);
    EXPECT_TRUE (title.getFont().isBold());
    EXPECT_EQ (title.findColour (juce::Label::textColourId).getARGB(), 0x80EEEEEEu);
    EXPECT_EQ (title.getBounds(), juce::Rectangle<int> (14, 0, 260, 40));

    // Smaller than the constrainer allows, since setSize does not consult it; the title is cut to
    // the window's 30 pixels where it normally takes the header's 40.
    editor.setSize (700, 30);
    EXPECT_EQ (title.getBounds(), juce::Rectangle<int> (14, 0, 260, 30));
    editor.setSize (650, 380);

    // Only the editor's own painting, without its children, so the sampled points show background
    // even where a knob sits, as at (300, 100).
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

    // Expected geometry for one window width: the knobs are b by b squares and columns are the
    // left edges in the first row.
    struct Row
    {
        int width, b;
        int columns[5];
    };

    // b is (width - 72) / 5 rounded down, for six gaps of 12: 450 gives 75, 650 gives 115, 1100
    // gives 205. Neighbouring columns are b + 12 apart.
    for (const auto& row : { Row { 450, 75, { 12, 99, 186, 273, 360 } }, Row { 650, 115, { 12, 139, 266, 393, 520 } },
                             Row { 1100, 205, { 12, 229, 446, 663, 880 } } })
    {
        for (const int height : { 280, 380, 600 })
        {
            SCOPED_TRACE (juce::String (row.width) + "x" + juce::String (height));
            editor.setSize (row.width, height);
            const auto knobs = editor.getKnobs();
            const auto captions = editor.getCaptions();
            const int secondRowY = 76 + row.b + 14 + 12;

            for (size_t k = 0; k < 7; ++k)
            {
                const auto x = k < 5 ? row.columns[k] : row.columns[k - 4];
                const auto y = k < 5 ? 76 : secondRowY;
                EXPECT_EQ (knobs[k]->getBounds(), juce::Rectangle<int> (x, y, row.b, row.b)) << k;
                EXPECT_EQ (captions[k]->getBounds(), juce::Rectangle<int> (x, y + row.b, row.b, 14)) << k;
            }
        }
    }

    // At the default size both rows and their captions lie inside the window.
    editor.setSize (650, 380);
    for (auto* caption : editor.getCaptions())
        EXPECT_TRUE (editor.getLocalBounds().contains (caption->getBounds()));

    // Goes through the whole width range the constrainer allows, because rounding down could make
    // squares meet at one width alone.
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
    // Rows follow the knob order, because the loop uses one index for the table, the knobs and the
    // captions.
    const Knob table[] = { { "PHASE RATE", 0.02, 3.0, 0.5 }, { "PHASE DEPTH", 0.0, 1.0, 0.5 }, { "FLANGE RATE", 0.02, 3.0, 0.3 }, { "FLANGE DEPTH", 0.0, 1.0, 0.4 }, { "DELAY TIME", 0.01, 1.0, 0.3 }, { "DELAY FDBK", 0.0, 0.9, 0.4 }, { "MIX", 0.0, 1.0, 0.5 } };

    for (size_t k = 0; k < 7; ++k)
    {
        SCOPED_TRACE (table[k].caption);
        auto* knob = editor.getKnobs()[k];
        auto* caption = editor.getCaptions()[k];

        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (knob->isTextBoxEditable());
        // A limit held as float is not quite the double written in the table, by about 2.4e-8 for
        // 0.9, so equality is not asked for.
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
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
    // Text is grey (the accent arcs are not), at least this light.
    const auto greyFrom = [] (int least)
    {
        return [least] (juce::Colour c)
        {
            // Grey means the three channels are nearly equal: text 0xEEEEEE has a spread of 0, the
            // accent 0xFFFF8D one of 114.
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
        EXPECT_TRUE (juce::Rectangle<int> (knob.getCentreX() - 22, knob.getBottom() - 14, 44, 14).contains (value)) << value.toString();

        const auto captionBounds = editor.getCaptions()[k]->getBounds();
        // Captions need the lower limit: 0xEE at half opacity over 0x1E shows as about 0x86, which
        // the 0x90 above would miss.
        const auto caption = pixelsWhere (image, captionBounds, greyFrom (0x50));
        ASSERT_FALSE (caption.isEmpty()) << "no caption shown";
        EXPECT_LE (caption.getHeight(), 5) << "8-pixel type's capitals stand 5 pixels tall, 11-pixel type's 7: " << caption.toString();
    }
}

//==============================================================================
TEST (Editor, OpeningWritesTheSnappedDefaultsOnceTheLoopRuns)
{
    VaskelProcessor processor;
    auto settings = settingAtomics (processor);

    // A value off the 0.01 grid, which no knob can write, marks the settings as not yet written.
    for (auto* s : settings)
        s->store (0.123f);

    auto editor = std::make_unique<VaskelEditor> (processor);
    EXPECT_EQ (processor.delayTime.load(), 0.123f) << "nothing is written inside the constructor";

    runPendingMessages();
    const auto snapped = knobStartValues.inKnobOrder();

    for (size_t k = 0; k < settings.size(); ++k)
        EXPECT_EQ (settings[k]->load(), snapped[k]) << k;

    // Turned, closed, reopened: the knob shows its start value and the setting follows.
    editor->getKnobs()[1]->setValue (0.8, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.phaseDepth.load(), 0.8f);
    editor.reset();
    EXPECT_FLOAT_EQ (processor.phaseDepth.load(), 0.8f) << "closing leaves the settings";

    editor = std::make_unique<VaskelEditor> (processor);
    // Before the loop runs, the knob stands at its start value while the setting still holds 0.8:
    // on opening, the setting follows the knob, not the other way round.
    EXPECT_EQ (editor->getKnobs()[1]->getTextFromValue (editor->getKnobs()[1]->getValue()), "0.50");
    runPendingMessages();
    EXPECT_EQ (processor.phaseDepth.load(), 0.5f);
}

TEST (Editor, KnobHandlersClampSnapAndWriteOnlyTheirOwnSetting)
{
    VaskelProcessor processor;
    VaskelEditor editor (processor);
    runPendingMessages();
    auto settings = settingAtomics (processor);
    auto knobs = editor.getKnobs();

    struct Typed
    {
        size_t knob;
        const char* text;
        float expected;
    };
    // Slider handlers run only on a change of value, so each row must move its knob from where the
    // last row left it: knob 5 goes from 0.4 to 0.9 and then to 0.0. A row that lands on the
    // current value would leave -7 in the setting.
    const Typed cases[] = {
        { 0, "10", 3.0f },
        { 0, "0", 0.02f },
        { 2, "-5", 0.02f },
        { 2, "3.5", 3.0f },
        { 4, "0.001", 0.01f },
        { 4, "7", 1.0f },
        { 5, "0.95", 0.9f },
        { 5, "-1", 0.0f },
        { 6, "0.456", 0.46f },
        { 6, "0.454", 0.45f },
        { 1, "2", 1.0f },
        { 3, "0.333", 0.33f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.text) + " into knob " + juce::String ((int) c.knob));

        // No knob reaches below 0, so -7 shows a setting that no handler has written since.
        for (auto* s : settings)
            s->store (-7.0f);

        auto* box = valueBoxOf (*knobs[c.knob]);
        ASSERT_NE (box, nullptr);
        box->setText (c.text, juce::sendNotificationSync);

        // The handler gets the knob's clamped, snapped value, narrowed to float.
        EXPECT_EQ (settings[c.knob]->load(), (float) knobs[c.knob]->getValue());
        EXPECT_NEAR (settings[c.knob]->load(), c.expected, 1.0e-6f);

        for (size_t other = 0; other < 7; ++other)
        {
            if (other != c.knob)
            {
                EXPECT_EQ (settings[other]->load(), -7.0f) << other;
            }
        }
    }

    knobs[5]->setValue (knobs[5]->getMaximum(), juce::sendNotificationSync);
    EXPECT_EQ (processor.delayFeedback.load(), 0.9f);
    // Knob 0 already stands at its minimum from the row with "0", and its setting now holds -7.
    // Moving to 1.0 first makes the return to 0.02 a change that is notified.
    knobs[0]->setValue (1.0, juce::sendNotificationSync);
    knobs[0]->setValue (knobs[0]->getMinimum(), juce::sendNotificationSync);
    EXPECT_EQ (processor.phaseRate.load(), 0.02f);
}

//==============================================================================
TEST (Threads, EditorOpensClosesAndKnobsTurnWhileAudioRuns)
{
    VaskelProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };

    // Captures by reference, so the processor and the three atomics must outlive the thread; the
    // join below sees to that.
    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (7);

        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

            processor.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite = false;

            ++blocks;
        } });

    juce::Random random (3);

    for (int opening = 0; opening < 50; ++opening)
    {
        auto editor = std::make_unique<VaskelEditor> (processor);
        runPendingMessages();

        // Each handler stores into the processor on this thread while processBlock may be reading
        // on the other.
        for (auto* knob : editor->getKnobs())
            knob->setValue (knob->getMinimum() + random.nextDouble() * (knob->getMaximum() - knob->getMinimum()),
                            juce::sendNotificationSync);

        editor.reset();
    }

    // Has to come before the join, which would otherwise wait for a loop that never ends.
    stop = true;
    audio.join();

    EXPECT_TRUE (finite.load());
    // Without a processed block the finite flag would be true for nothing.
    EXPECT_GT (blocks.load(), 0);
}

//==============================================================================
// Two LV2 editors following a desktop at scale 2, as two plug-ins in one host
// process: the framework's global scale is theirs while either is open, and
// the one from before comes back once both have closed, in either order.
TEST (Editor, EditorsFollowingTheDesktopGiveBackTheScaleOnceTheLastCloses)
{
    auto& desktop = juce::Desktop::getInstance();
    setenv ("GDK_SCALE", "2", 1);

    for (const auto firstClosesFirst : { true, false })
    {
        SCOPED_TRACE (firstClosesFirst ? "the first editor closes first" : "the second editor closes first");
        ASSERT_EQ (desktop.getGlobalScaleFactor(), 1.0f);
        // A processor picks up its wrapper type as it is constructed, so this precedes each one.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
        VaskelProcessor one;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
        VaskelProcessor two;
        // Otherwise processors made later on this thread would be LV2 too.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        auto first = std::make_unique<VaskelEditor> (one);

        // What the first editor's timer does once its window is shown.
        desktop.setGlobalScaleFactor (2.0f);
        // Opens at a scale of 2, which is not the scale from before. If 2 were kept as the one to
        // give back, the round where this editor closes last would end at 2.
        auto second = std::make_unique<VaskelEditor> (two);

        (firstClosesFirst ? first : second).reset();
        EXPECT_EQ (desktop.getGlobalScaleFactor(), 2.0f) << "an editor still follows the desktop";

        // One of the two is already empty, and resetting it again does nothing.
        first.reset();
        second.reset();
        EXPECT_EQ (desktop.getGlobalScaleFactor(), 1.0f);
    }

    // The variable belongs to the whole process and would reach the tests that run after.
    unsetenv ("GDK_SCALE");
}
