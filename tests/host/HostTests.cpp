// Loads the built bundle with the framework's VST3 hosting, as a DAW would.
#include "Product.h"
#include "support/Blocks.h"
#include "support/Compare.h"
#include "support/ReferenceChain.h"
#include "support/WindowManagerAtoms.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include "support/Desktop.h"

namespace
{
    // Before main() starts the framework, whose desktop looks these atoms up once.
    const bool windowManagerAtomsReady = internWindowManagerAtoms();

    // Scans the bundle on each call and returns a copy, since the array deletes what it found when
    // it goes out of scope. If nothing is found the description is empty, and the comparisons or
    // the loading that follow fail.
    juce::PluginDescription describeBundle()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, VASKEL_BUNDLE_PATH);
        return found.isEmpty() ? juce::PluginDescription() : *found[0];
    }

    // Uses EXPECT because ASSERT cannot leave a function that returns a value. A failed load
    // therefore comes back as null, and each caller has to assert on the pointer before using it.
    std::unique_ptr<juce::AudioPluginInstance> loadBundle (double rate = 44100.0, int blockSize = 512)
    {
        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = format.createInstanceFromDescription (describeBundle(), rate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // The ASSERT leaves only this helper, not the test that called it. The tests expect the new
    // value to hold from the first sample of the next block.
    void setBypass (juce::AudioPluginInstance& plugin, bool on)
    {
        auto* bypass = plugin.getBypassParameter();
        ASSERT_NE (bypass, nullptr);
        bypass->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }

    /** Runs a stereo signal through the hosted plug-in in the given block
        sizes and through the reference, and compares them. */
    void expectMatchesReference (juce::AudioPluginInstance& plugin, ReferenceChain& reference, int numSamples,
                                 const std::vector<int>& blockSizes, unsigned seed)
    {
        // Both start from the same samples, but the plug-in gets them in blocks and the reference
        // in one go, so a result that depends on block size shows up as a difference. Both also
        // carry their memory into the next call, so whatever one of them processes the other must
        // process too, in the same order.
        auto audio = makeSignalBuffer (numSamples, seed), expected = audio;
        processInBlocks (plugin, audio, blockSizes);
        reference.process (expected.getWritePointer (0), expected.getWritePointer (1), numSamples);

        EXPECT_EQ (firstDifference (audio, expected), std::nullopt);
    }

    /** The plug-in's view in a bare top-level host window, shown and given
        time to settle. */
    struct HostWindow
    {
        explicit HostWindow (juce::AudioProcessorEditor& view)
        {
            // The content scale test finds the window by this title, so the two strings have to
            // stay the same.
            window.setName ("Vaskel in a VST3 host");
            window.setSize (view.getWidth(), view.getHeight());
            window.addAndMakeVisible (view);
            window.addToDesktop (0);
            window.setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        }

        // The view belongs to the test, not to the window, so it is only detached here. That needs
        // the view to be still alive: declare the HostWindow after the editor, so that it is
        // destroyed first.
        ~HostWindow() { window.removeAllChildren(); }

        juce::Component window;
    };

    void expectPassesThrough (juce::AudioPluginInstance& plugin, int numSamples)
    {
        // The whole signal goes through as a single block, so numSamples must not exceed the block
        // size the plug-in was prepared with. processBlock works in place, which is why a copy of
        // the input is taken first.
        auto block = makeSignalBuffer (numSamples, 9);
        const juce::AudioBuffer<float> input (block);
        juce::MidiBuffer midi;
        plugin.processBlock (block, midi);

        EXPECT_EQ (firstDifference (block, input), std::nullopt);
    }
}

//==============================================================================
TEST (Host, ListsThePluginUnderItsIdentity)
{
    const auto d = describeBundle();
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_EQ (d.name, "Vaskel");
    EXPECT_EQ (d.manufacturerName, product::maker);
    EXPECT_EQ (d.version, product::version);
    EXPECT_EQ (d.category, "Fx|Tools");
    EXPECT_FALSE (d.isInstrument);
}

TEST (Host, SeesStereoBusesOnlyBypassNoLatencyOrTailAndAnEditor)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);

    // Asserted rather than expected, because the getBus calls below use bus 0 in each direction.
    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());

    // Bypass is the only parameter a host sees; the effect's settings are not among them.
    ASSERT_EQ (plugin->getParameters().size(), 1);
    EXPECT_EQ (plugin->getParameters()[0]->getName (100), "Bypass");
    EXPECT_EQ (plugin->getBypassParameter(), plugin->getParameters()[0]);

    EXPECT_FALSE (plugin->supportsDoublePrecisionProcessing());
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (plugin->hasEditor());
}

TEST (Host, SoundsLikeTheChainAcrossRatesReactivationAndBypass)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        auto plugin = loadBundle (rate, 4096);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (rate, 4096);

        ReferenceChain reference;
        reference.prepare (rate);
        // At 44100 Hz this is 110250 samples. The largest block, 4096, is exactly the size
        // prepared above, and the smallest is a single sample.
        expectMatchesReference (*plugin, reference, (int) (rate * 2.5), { 1, 17, 64, 512, 4096, 100 }, 1);

        // Bypassed blocks pass the input through and the chain stands still.
        setBypass (*plugin, true);
        // The reference is given none of these 3000 samples. Had the plug-in's chain run on under
        // bypass, its memory and oscillators would be ahead, and the next comparison would fail.
        expectPassesThrough (*plugin, 3000);
        setBypass (*plugin, false);
        expectMatchesReference (*plugin, reference, (int) rate, { 480, 37 }, 2);

        // Deactivation clears the memory and resets the oscillators.
        plugin->releaseResources();
        reference.release();
        plugin->prepareToPlay (rate, 4096);
        reference.prepare (rate);
        expectMatchesReference (*plugin, reference, (int) rate, { 256, 1024 }, 3);

        plugin->releaseResources();
    }
}

TEST (Host, SavedStateRestoresBypassAndNothingElse)
{
    for (const bool bypassed : { true, false })
    {
        SCOPED_TRACE (bypassed);
        juce::MemoryBlock state;
        {
            // This plug-in is gone before the next one is loaded, so the saved bytes are all that
            // links the two.
            auto plugin = loadBundle();
            ASSERT_NE (plugin, nullptr);
            setBypass (*plugin, bypassed);
            plugin->getStateInformation (state);
        }

        auto restored = loadBundle();
        ASSERT_NE (restored, nullptr);
        restored->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (restored->getBypassParameter()->getValue(), bypassed ? 1.0f : 0.0f);

        restored->prepareToPlay (44100.0, 512);

        if (bypassed)
        {
            // Shows that the restored value acts on the audio and is not merely reported. Bypass
            // then has to go off, or the comparison with the chain below would see the plain
            // input.
            expectPassesThrough (*restored, 512);
            setBypass (*restored, false);
        }

        // The settings are the construction defaults.
        ReferenceChain reference;
        reference.prepare (44100.0);
        expectMatchesReference (*restored, reference, 30000, { 512 }, 4);
        restored->releaseResources();
    }
}

TEST (Host, MonoInputIsHeardOnBothOutputs)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout has to be set before prepareToPlay, while the plug-in is not yet running.
    ASSERT_TRUE (plugin->setBusesLayout (layout));
    plugin->prepareToPlay (44100.0, 512);

    const int total = 40000;
    const auto mono = makeTestSignal (total, 0);
    // The reference has two channels, so the mono signal is given to both of its sides.
    auto expectedL = mono, expectedR = mono;
    ReferenceChain reference;
    reference.prepare (44100.0);
    reference.process (expectedL.data(), expectedR.data(), total);

    // Two channels although the input is mono: the buffer is processed in place, so channel 0
    // brings the input in and both take the output. Should the plug-in read channel 1 or leave it
    // alone, the 0.7 written there would spoil the comparison.
    juce::AudioBuffer<float> audio (2, total);
    audio.copyFrom (0, 0, mono.data(), total);
    // Stale data on the output-only channel, as a host may leave it.
    processInBlocks (*plugin, audio, { 512 }, [&] (int, int start, int n)
                     { juce::FloatVectorOperations::fill (audio.getWritePointer (1, start), 0.7f, n); });

    // A mono source is heard on both sides.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (firstDifference (audio.getReadPointer (c), expectedR.data(), expectedR.size()), std::nullopt) << "channel " << c;
    plugin->releaseResources();
}

TEST (Host, EditorViewOpensInAHostWindowAndResetsTheSettings)
{
    ASSERT_TRUE (windowManagerAtomsReady) << "the editor tests need an X display";

    auto plugin = loadBundle (44100.0, 512);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (44100.0, 512);

    ReferenceChain reference;
    reference.prepare (44100.0);
    // Before any editor exists the plug-in has to match the reference with its settings untouched,
    // so a later change can only come from opening the view.
    expectMatchesReference (*plugin, reference, 20000, { 512 }, 5);

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditor());
        ASSERT_NE (editor, nullptr);
        const HostWindow window (*editor);

        EXPECT_EQ (editor->getWidth(), 650);
        EXPECT_EQ (editor->getHeight(), 380);
        EXPECT_TRUE (editor->isResizable());

        // One view per instance: a second one is refused while this one is open.
        EXPECT_EQ (std::unique_ptr<juce::AudioProcessorEditor> (plugin->createEditor()), nullptr);

        // A host asking for more or less than the limits gets the nearest size allowed.
        editor->setSize (2000, 100);
        // The message loop has to run for the new size to settle. The width of 2000 then comes
        // back as 1100 and the height of 100 as 280.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        EXPECT_EQ (editor->getWidth(), 1100);
        EXPECT_EQ (editor->getHeight(), 280);
    }

    // Shortly after the window opened, the knobs wrote their snapped values.
    reference.settings = knobStartValues;
    // The reference took the new settings without being prepared again, so its memory and
    // oscillators run on from the first 20000 samples, and the plug-in's must too. The editor is
    // closed by now, so the values have to outlast it.
    expectMatchesReference (*plugin, reference, 60000, { 512 }, 6);
    plugin->releaseResources();
}

TEST (Host, EditorFollowsTheHostsContentScale)
{
    ASSERT_TRUE (windowManagerAtomsReady) << "the editor tests need an X display";

    auto plugin = loadBundle (44100.0, 512);
    ASSERT_NE (plugin, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditor());
    ASSERT_NE (editor, nullptr);
    HostWindow window (*editor);

    // The host's view takes the size the plug-in gives for each scale, in
    // physical pixels; the picture is drawn at that resolution, not enlarged.
    for (const auto scale : { 2, 1 })
    {
        SCOPED_TRACE ("content scale " + std::to_string (scale));
        // At scale 2 the view must report 1300 by 760. Going back to 1 afterwards shows that the
        // change can be undone and gives 650 by 380 again.
        editor->setScaleFactor (static_cast<float> (scale));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        EXPECT_EQ (editor->getWidth(), 650 * scale);
        EXPECT_EQ (editor->getHeight(), 380 * scale);

        // The editor has changed size but its host window has not, so the window is fitted to it
        // before the picture is examined.
        window.window.setSize (editor->getWidth(), editor->getHeight());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        const auto shown = desktop::waitForWindow (nullptr, "Vaskel in a VST3 host", std::chrono::seconds (5), getpid());
        ASSERT_TRUE (shown.has_value());
        const auto area = desktop::findEditor (*shown);
        EXPECT_EQ (area.width, 650 * scale);
        // That is 79 pixels at scale 2 and 39 at scale 1.
        EXPECT_EQ (area.headerHeight, 40 * scale - 1) << "the header drawn at the content scale";
    }
}

//==============================================================================
TEST (Host, Lv2LoadsSoundsLikeTheChainAndOpensItsUi)
{
    ASSERT_TRUE (windowManagerAtomsReady) << "the editor tests need an X display";

    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, VASKEL_LV2_BUNDLE_PATH);
    // Exactly one plug-in is expected, and found[0] is used from here on, so the test stops
    // otherwise.
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->fileOrIdentifier, product::lv2Uri);
    EXPECT_EQ (found[0]->name, "Vaskel");
    EXPECT_EQ (found[0]->manufacturerName, product::maker);

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    plugin->prepareToPlay (48000.0, 512);

    ReferenceChain reference;
    reference.prepare (48000.0);
    // The same reference as for the VST3 bundle, so both formats are held to the same samples. It
    // is prepared at the plug-in's 48000 Hz, and no block is longer than the 512 announced.
    expectMatchesReference (*plugin, reference, 60000, { 512, 100, 1 }, 7);

    {
        // The inner scope closes the window and then the editor before the plug-in's resources are
        // released.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditor());
        ASSERT_NE (editor, nullptr);
        const HostWindow window (*editor);

        EXPECT_EQ (editor->getWidth(), 650);
        EXPECT_EQ (editor->getHeight(), 380);
    }

    plugin->releaseResources();
}
