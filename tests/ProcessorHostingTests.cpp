// The processor as hosts drive it: its buses and programs, its defaults,
// preparing and releasing, silence, empty blocks and every channel layout.
#include "ProcessorTest.h"

// Each test builds its own VaskelProcessor and drives it in host order: a bus layout where one is
// needed, prepareToPlay, then processBlock, which overwrites its buffer in place. The checks
// either read the delay memory, write position and LFO phases through the processor's getters, or
// compare output sample for sample with a ReferenceChain given the same input. The two chains
// agree only if they start from the same settings, phases and cleared memory. A std::nullopt from
// firstDifference means no sample differed.
TEST (Processor, IsAStereoEffectWithOneEmptyProgramAndNoMidi)
{
    VaskelProcessor p;
    EXPECT_EQ (p.getName(), "Orlenta Vaskel");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    // The settings are atomics on the processor, as delayTime.load() below shows, so the host's
    // parameter list stays empty.
    EXPECT_EQ (p.getParameters().size(), 0);

    // Index 5 lies beyond the single program. Both calls must be accepted and still leave index 0
    // current with its empty name.
    p.setCurrentProgram (5);
    p.changeProgramName (0, "renamed");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");

    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST (Processor, StartsFromTheExactDefaultsAndStoresNothing)
{
    VaskelProcessor p;
    // Compared by index below, so the order here must be the one settingAtomics returns.
    const float expected[] = { 0.5f, 0.5f, 0.3f, 0.4f, 0.3f, 0.4f, 0.5f };

    // 0.77 matches none of the defaults, so a state call that reset or overwrote the setting would
    // show in the check after the junk is passed in.
    p.delayTime = 0.77f;
    juce::MemoryBlock state;
    p.getStateInformation (state);
    EXPECT_EQ (state.getSize(), 0u);

    const char junk[] = "anything at all";
    p.setStateInformation (junk, (int) sizeof (junk));
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (p.delayTime.load(), 0.77f);

    // Feeds the empty state saved from p into a new instance: the 0.77 must not travel with it.
    VaskelProcessor fresh;
    fresh.setStateInformation (state.getData(), (int) state.getSize());
    const auto freshSettings = settingAtomics (fresh);

    for (size_t k = 0; k < freshSettings.size(); ++k)
        EXPECT_EQ (freshSettings[k]->load(), expected[k]) << "setting " << k;
}

TEST (Processor, PrepareSizesReusesAndClearsTheMemory)
{
    VaskelProcessor p;
    EXPECT_EQ (p.getDelayLength(), 0);
    EXPECT_EQ (p.getDelayBuffer().getNumChannels(), 0);

    p.prepareToPlay (44100.0, 64);
    // The length is twice the sample rate: 2 x 44100 = 88200 here, and 2 x 48000 = 96000 further
    // down.
    EXPECT_EQ (p.getDelayLength(), 88200);
    EXPECT_EQ (p.getDelayBuffer().getNumSamples(), 88200);
    EXPECT_EQ (p.getDelayBuffer().getNumChannels(), 2);

    // One block of 5000 though 64 was announced. It is shorter than the memory, so the write
    // position has not wrapped and equals the sample count.
    auto input = makeSignalBuffer (5000);
    juce::MidiBuffer midi;
    p.processBlock (input, midi);
    const auto phase = p.getPhaseLfoPhase();
    const auto* memory = p.getDelayBuffer().getReadPointer (0);
    EXPECT_EQ (p.getWritePos(), 5000);

    // Only the block size changes. The length depends on the rate, so the allocation must stay at
    // the same address.
    p.prepareToPlay (44100.0, 4096);
    EXPECT_EQ (p.getDelayBuffer().getReadPointer (0), memory) << "same size must reuse the memory";
    EXPECT_EQ (p.getWritePos(), 0);
    EXPECT_EQ (p.getPhaseLfoPhase(), phase) << "phases survive a prepare";

    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (p.getDelayBuffer().findMinMax (c, 0, 88200), juce::Range<float> (0.0f, 0.0f));

    // A new rate changes the length, so the pointer taken above must not be used past this call.
    p.prepareToPlay (48000.0, 64);
    EXPECT_EQ (p.getDelayLength(), 96000);
    EXPECT_EQ (p.getDelayBuffer().getNumSamples(), 96000);
}

// Release goes further than prepare, which keeps the phases: here they return to zero as well,
// while the length and the allocation remain.
TEST (Processor, ReleaseClearsTheMemoryAndResetsPositionsAndPhases)
{
    VaskelProcessor p;
    p.prepareToPlay (48000.0, 64);
    auto input = makeSignalBuffer (3000);
    juce::MidiBuffer midi;
    p.processBlock (input, midi);
    const auto* memory = p.getDelayBuffer().getReadPointer (1);

    p.releaseResources();
    EXPECT_EQ (p.getWritePos(), 0);
    EXPECT_EQ (p.getPhaseLfoPhase(), 0.0f);
    EXPECT_EQ (p.getFlangeLfoPhase(), 0.0f);
    EXPECT_EQ (p.getDelayLength(), 96000);
    EXPECT_EQ (p.getDelayBuffer().getReadPointer (1), memory);
    EXPECT_EQ (p.getDelayBuffer().findMinMax (1, 0, 96000), juce::Range<float> (0.0f, 0.0f));

    // After release and a new prepare it sounds like a fresh instance.
    p.prepareToPlay (48000.0, 64);
    ReferenceChain reference;
    reference.prepare (48000.0);
    // input already holds the output of the earlier processBlock. That does no harm, since both
    // chains receive the same samples; a leftover phase or echo in p would make them differ.
    EXPECT_EQ (firstDifference (runBlocks (p, input, { 333 }), runReference (reference, input)), std::nullopt);
}

TEST (Processor, SilenceInGivesExactSilenceOut)
{
    VaskelProcessor p;
    p.prepareToPlay (44100.0, 512);
    // Longer than the 88200 samples of memory, so the write position wraps and the taps also read
    // what silence has written.
    juce::AudioBuffer<float> silence (2, 100000);
    silence.clear();
    const auto out = runBlocks (p, silence, { 512 });

    for (int c = 0; c < 2; ++c)
    {
        // The range is 0 to 0 only if every sample is exactly zero, so even a tiny residue fails.
        EXPECT_EQ (out.findMinMax (c, 0, out.getNumSamples()), juce::Range<float> (0.0f, 0.0f));
        EXPECT_EQ (p.getDelayBuffer().findMinMax (c, 0, 88200), juce::Range<float> (0.0f, 0.0f));
    }
}

TEST (Processor, EmptyAndUnpreparedBlocksChangeNothing)
{
    juce::MidiBuffer midi;
    auto input = makeSignalBuffer (256);
    const auto original = input;

    VaskelProcessor unprepared;
    unprepared.processBlock (input, midi);
    EXPECT_EQ (firstDifference (input, original), std::nullopt);

    // A block with no channels at all: nothing to write, and the chain does not
    // move on.
    juce::AudioBuffer<float> noChannels (0, 256);
    unprepared.prepareToPlay (44100.0, 256);
    // A copy, not a reference, so that it still holds the old contents after the call.
    const juce::AudioBuffer<float> memoryBefore (unprepared.getDelayBuffer());
    unprepared.processBlock (noChannels, midi);
    EXPECT_EQ (noChannels.getNumChannels(), 0);
    EXPECT_EQ (noChannels.getNumSamples(), 256);
    EXPECT_EQ (unprepared.getPhaseLfoPhase(), 0.0f);
    EXPECT_EQ (unprepared.getFlangeLfoPhase(), 0.0f);
    EXPECT_EQ (unprepared.getWritePos(), 0);
    EXPECT_EQ (firstDifference (unprepared.getDelayBuffer(), memoryBefore), std::nullopt);

    VaskelProcessor p;
    p.prepareToPlay (44100.0, 256);
    // Real signal first, so that phases, position and memory have moved off their starting values
    // and a reset by the empty block would show as well as an advance.
    p.processBlock (input, midi);
    const auto phase = p.getPhaseLfoPhase();
    const auto flange = p.getFlangeLfoPhase();
    const auto writePos = p.getWritePos();
    const juce::AudioBuffer<float> memory (p.getDelayBuffer());

    juce::AudioBuffer<float> empty (2, 0);
    p.processBlock (empty, midi);
    EXPECT_EQ (p.getPhaseLfoPhase(), phase);
    EXPECT_EQ (p.getFlangeLfoPhase(), flange);
    EXPECT_EQ (p.getWritePos(), writePos);
    EXPECT_EQ (firstDifference (p.getDelayBuffer(), memory), std::nullopt);
}

TEST (Processor, ChannelsFromTheThirdOnAreUntouched)
{
    VaskelProcessor p;
    p.prepareToPlay (44100.0, 512);
    auto buffer = makeSignalBuffer (2048, 1, 4);
    const auto original = buffer;
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    for (int c = 2; c < 4; ++c)
        EXPECT_EQ (firstDifference (buffer.getReadPointer (c), original.getReadPointer (c), 2048), std::nullopt) << "channel " << c;

    // Guards against a pass by a processor that did nothing: the first channel must have changed.
    EXPECT_NE (firstDifference (buffer.getReadPointer (0), original.getReadPointer (0), 2048), std::nullopt);
}

TEST (Processor, OutputOnlyChannelsTakeTheLastInputAndNoInputRunsOnSilence)
{
    // Whatever the host left in an output channel without an input of its own
    // must not be heard: it takes the last input channel, or silence.
    struct Layout
    {
        const char* name;
        juce::AudioChannelSet input, output;
    };
    const Layout layouts[] = {
        { "stereo in, four out", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::discreteChannels (4) },
        { "no input, stereo out", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo() },
    };

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.name);
        VaskelProcessor p;
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (layout.input);
        buses.outputBuses.add (layout.output);
        // The layout has to be set before preparing. The channel counts below rely on it, so a
        // refusal ends the test.
        ASSERT_TRUE (p.setBusesLayout (buses));
        p.prepareToPlay (44100.0, 2048);

        const auto numInputs = layout.input.size();
        const auto numOutputs = layout.output.size();
        const int n = 2048;
        // In both layouts the outputs are at least as many as the inputs, so the output count
        // sizes the shared buffer.
        auto buffer = makeSignalBuffer (n, 3, numOutputs);

        for (int c = numInputs; c < numOutputs; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.7f, n); // stale

        // What the chain and the output-only channels should receive.
        juce::AudioBuffer<float> heard (buffer);

        for (int c = numInputs; c < numOutputs; ++c)
        {
            // With two inputs and four outputs, channels 2 and 3 copy channel 1. With no input
            // there is no last channel to copy, so both outputs are cleared.
            if (numInputs > 0)
                heard.copyFrom (c, 0, buffer, numInputs - 1, 0, n);
            else
                heard.clear (c, 0, n);
        }

        ReferenceChain reference;
        reference.prepare (44100.0);
        auto expected = heard;
        // Only the first two channels pass through the reference. In the four-output layout,
        // channels 2 and 3 of expected therefore stay the unprocessed copy of input channel 1.
        reference.process (expected.getWritePointer (0), expected.getWritePointer (1), n);

        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        EXPECT_EQ (firstDifference (buffer, expected), std::nullopt);
    }
}

TEST (Processor, OneChannelBlocksKeepTheRightPathClippedOnce)
{
    VaskelProcessor p;
    p.prepareToPlay (44100.0, 512);
    ReferenceChain reference;
    reference.prepare (44100.0);

    const auto mono = makeTestSignal (40000, 0);
    juce::AudioBuffer<float> buffer (1, 40000);
    buffer.copyFrom (0, 0, mono.data(), 40000);
    const auto actual = runBlocks (p, buffer, { 100, 7, 1, 3, 4000, 2 });

    // The reference needs two channels, so both carry the mono signal.
    juce::AudioBuffer<float> stereo (2, 40000);
    stereo.copyFrom (0, 0, mono.data(), 40000);
    stereo.copyFrom (1, 0, mono.data(), 40000);
    const auto expected = runReference (reference, stereo);

    // The single output channel is compared with the reference's right output, index 1, not its
    // left.
    EXPECT_EQ (firstDifference (actual.getReadPointer (0), expected.getReadPointer (1), 40000), std::nullopt);
}
