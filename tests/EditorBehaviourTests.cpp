// The editor at work: the values it writes, its knobs' handlers, opening and
// closing while audio runs, and the desktop's scale given back.
#include "EditorTest.h"

//==============================================================================
TEST (Editor, OpeningWritesTheSnappedDefaultsOnceTheLoopRuns)
{
    VaskelProcessor processor;
    auto settings = settingAtomics (processor);

    // No start value equals 0.123, as the knobs move in steps of 0.01, so a setting still holding
    // it has not been written.
    for (auto* s : settings)
        s->store (0.123f);

    auto editor = std::make_unique<VaskelEditor> (processor);
    EXPECT_EQ (processor.delayTime.load(), 0.123f) << "nothing is written inside the constructor";

    // The editor leaves its opening writes to the message loop, so they land only here.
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
    // Read before the loop runs: the new knob shows 0.50 although the setting still holds 0.8, so
    // the knob does not take its position from the setting.
    EXPECT_EQ (editor->getKnobs()[1]->getTextFromValue (editor->getKnobs()[1]->getValue()), "0.50");
    runPendingMessages();
    EXPECT_EQ (processor.phaseDepth.load(), 0.5f);
}

TEST (Editor, KnobHandlersClampSnapAndWriteOnlyTheirOwnSetting)
{
    VaskelProcessor processor;
    VaskelEditor editor (processor);
    // Lets the opening writes land first, so that they cannot overwrite the marker values stored
    // below.
    runPendingMessages();
    auto settings = settingAtomics (processor);
    auto knobs = editor.getKnobs();

    struct Typed
    {
        size_t knob;
        const char* text;
        float expected;
    };
    // JUCE's slider notifies only when its value changes, so the order matters: each case must
    // leave its knob somewhere new. Knob 0 goes 0.5, 3.0, 0.02; a repeat of the same result would
    // leave the marker in place.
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

        // -7 lies outside the knobs' ranges, so a setting that still holds it was not touched by
        // the handler.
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
    // The case typed as "0" left this knob at its minimum, so going there directly would notify
    // nobody and the setting would keep -7. The detour through 1.0 makes the last step a change.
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

    // The lambda holds references to this function's locals, so the thread has to be joined before
    // they go out of scope.
    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (7);

        while (! stop.load())
        {
            // nextFloat gives 0 up to but not including 1, so the noise lies from -1 up to 1. It
            // is refilled each round because processBlock works in place.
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

        for (auto* knob : editor->getKnobs())
            knob->setValue (knob->getMinimum() + random.nextDouble() * (knob->getMaximum() - knob->getMinimum()),
                            juce::sendNotificationSync);

        editor.reset();
    }

    stop = true;
    audio.join();

    EXPECT_TRUE (finite.load());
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
        // Each round must begin at 1.0; in the second this also shows that the first left nothing
        // behind.
        ASSERT_EQ (desktop.getGlobalScaleFactor(), 1.0f);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
        VaskelProcessor one;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
        VaskelProcessor two;
        // Put back so that processors made later on this thread are not taken for LV2 ones.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        auto first = std::make_unique<VaskelEditor> (one);

        // What the first editor's timer does once its window is shown.
        desktop.setGlobalScaleFactor (2.0f);
        // Opens with the scale already at 2. When it closes last, 1.0 must still come back and not
        // the 2.0 it found.
        auto second = std::make_unique<VaskelEditor> (two);

        (firstClosesFirst ? first : second).reset();
        EXPECT_EQ (desktop.getGlobalScaleFactor(), 2.0f) << "an editor still follows the desktop";

        // Resetting the one already closed does nothing, so these two lines close whichever is
        // left.
        first.reset();
        second.reset();
        EXPECT_EQ (desktop.getGlobalScaleFactor(), 1.0f);
    }

    unsetenv ("GDK_SCALE");
}
