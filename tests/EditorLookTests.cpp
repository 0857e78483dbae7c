// The editor's look: its accents, the look and feel's colours, the knobs'
// arcs, buttons and boxes as drawn.
#include "EditorTest.h"

//==============================================================================
// The accent's first value is seen only before anything in the process has
// changed it. CTest runs each test in a process of its own; when the whole
// binary runs in one process and another test came first, the checks run
// again in a fresh process of this binary (through VASKEL_TEST_EMULATOR, when
// the binary runs under an emulator).
TEST (Editor, FirstEditorKeepsTheOldAccentInItsLookAndFeelAndLaterOnesTheNew)
{
    // True once an editor opened earlier in this process, or the button test's own assignment, has
    // moved the accent on.
    if (OL::accent != OL::pastel[0])
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::vector<std::string> command;
        const auto emulator = juce::SystemStats::getEnvironmentVariable ("VASKEL_TEST_EMULATOR", {});

        if (emulator.isNotEmpty())
            command.push_back (emulator.toStdString());

        command.push_back (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString());
        // Limits the child to this test. It starts with the first accent, so it skips this branch
        // and launches no further process.
        command.push_back (std::string ("--gtest_filter=") + test->test_suite_name() + "." + test->name());

        ChildProgram fresh (command);
        ASSERT_TRUE (fresh.started());
        EXPECT_EQ (fresh.waitForExit (std::chrono::minutes (2)), 0) << fresh.everything();
        // Exit code 0 alone does not prove a run, as GoogleTest also returns it when the filter
        // matches no test.
        EXPECT_TRUE (fresh.everything().find ("[  PASSED  ] 1 test") != std::string::npos) << fresh.everything();
        return;
    }

    EXPECT_EQ (OL::accent, design::firstAccent);
    // Taken before this test opens an editor, as the baseline for the check at the end.
    const auto accentBg = OL::accentBg;

    VaskelProcessor processor;
    const auto first = design::firstAccent, later = design::accent;
    const int accentIds[] = { juce::TextEditor::focusedOutlineColourId, juce::PopupMenu::highlightedTextColourId,
                              juce::TextButton::textColourOnId };

    {
        // The look and feel takes its colours before the accent moves on, and the knobs get theirs
        // after, so one editor shows both. The inner scope closes it before the second opens.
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

    // Built with the accent already moved on, so its look and feel gets the later colour as well.
    VaskelEditor second (processor);
    for (auto id : accentIds)
        EXPECT_EQ (second.getOrlentaLookAndFeel().findColour (id), later);

    // The tint does not follow the accent: it stays a faint 0xFF8A80 while the accent is 0xFFFF8D.
    EXPECT_EQ (OL::accentBg, accentBg);
    EXPECT_EQ (OL::accentBg, design::accentBg);
}

TEST (Editor, LookAndFeelGivesEachWidgetTheDesignsColour)
{
    OrlentaLAF laf;
    // The ids coloured from the accent are absent, because their colours depend on whether an
    // editor has opened before. The rows here hold in whatever order the tests run.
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
    // The component only refers to the look and feel, so it lets go while both still exist.
    field.setLookAndFeel (nullptr);
}

TEST (Editor, KnobArcsAreDrawnInTheAccentOverThePalette)
{
    // What the user sees of each knob: its value arc in the accent, on the
    // editor's background, with the value in the palette's text colour below.
    VaskelProcessor processor;
    VaskelEditor editor (processor);
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds());

    // Allows 3 per channel, so that pixels count even when blending has shifted them slightly.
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
        // At the default size a knob is 115 by 115 pixels, so more than 3306 of them must still be
        // background.
        EXPECT_GT (background, bounds.getWidth() * bounds.getHeight() / 4);
    }
}

TEST (Editor, TextButtonsInEveryState)
{
    OrlentaLAF laf;
    // Sets the process-wide accent itself, so the result does not depend on earlier tests. The
    // value stays after this test.
    OL::accent = OL::pastel[2];
    juce::TextButton button ("MMMMMMMM");
    button.setLookAndFeel (&laf);
    button.setSize (120, 30);

    // What drawing the button in one state should give: the colour in its middle, and whether its
    // edge takes the accent.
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
        // Red is no state's expected fill, so passing it as the button's colour shows that the
        // look and feel picks its own.
        const auto image = render ([&] (juce::Graphics& g)
                                   { laf.drawButtonBackground (g, button, juce::Colours::red, s.highlighted, s.down); },
                                   120, 30);

        const auto centre = image.getPixelAt (60, 15);
        // The image starts transparent, so a faint fill keeps its alpha, 0x18 for the pressed
        // state. Its channels are stored premultiplied, where 0x80 becomes 12 and reads back as
        // 127 or 128, hence the tolerance of 2.
        EXPECT_NEAR (centre.getAlpha(), s.fill.getAlpha(), 1);
        EXPECT_NEAR (centre.getRed(), s.fill.getRed(), 2);
        EXPECT_NEAR (centre.getGreen(), s.fill.getGreen(), 2);
        EXPECT_NEAR (centre.getBlue(), s.fill.getBlue(), 2);

        // The top edge carries the outline: the accent's yellow, or neutral grey.
        const auto edge = image.getPixelAt (60, 0);
        EXPECT_GT (edge.getAlpha(), 0);
        if (s.accentOutline)
        {
            // The accent itself has 114 between green and blue; drawing it over the fill can
            // narrow that, so 20 is enough.
            EXPECT_GT ((int) edge.getGreen() - (int) edge.getBlue(), 20);
        }
        else
        {
            EXPECT_LT (std::abs ((int) edge.getGreen() - (int) edge.getBlue()), 8);
        }

        const auto text = render ([&] (juce::Graphics& g)
                                  { laf.drawButtonText (g, button, s.highlighted, s.down); },
                                  120, 30);
        // Starts transparent, so the first visible text pixel replaces it. With no text drawn it
        // stays black and the check below fails.
        juce::Colour brightest;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 120; ++x)
                if (text.getPixelAt (x, y).getAlpha() > brightest.getAlpha())
                    brightest = text.getPixelAt (x, y);
        EXPECT_EQ (brightest.withAlpha (1.0f), design::text);
    }

    // The height is 0.42 of the button's, at most 10: 20 gives 8.4, while 24 would give 10.08 and
    // is capped.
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
    const auto background = image.getPixelAt (60, 12);
    EXPECT_EQ (background, design::surface);

    // Inside the triangle (105,10)-(113,10)-(109,14) the muted arrow shows; just
    // outside its corners the box's fill does.
    EXPECT_NE (image.getPixelAt (109, 11), background);
    EXPECT_NE (image.getPixelAt (108, 12), background);
    // Left, right, below the tip and above the base, in that order.
    for (const auto& p : { juce::Point<int> (103, 10), juce::Point<int> (114, 10), juce::Point<int> (109, 15), juce::Point<int> (109, 8) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y), background) << p.toString();
}
