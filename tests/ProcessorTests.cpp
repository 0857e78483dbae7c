/*
 * Holds the processor to exact, sample-for-sample agreement with a plain reference chain, and
 * checks its behaviour as a plug-in: buses, programs, state, memory and unusual blocks. In the
 * comparison tests both sides get the same settings, rate and input, and firstDifference must come
 * back as nullopt. Both chains carry oscillator phases and delay memory from one call to the next,
 * so each must see the whole signal in order, starting from a matching state. The last tests work
 * out by hand at which sample the echo and the flanger tap must read an impulse, which pins the
 * rounding of the delay lengths.
 */
#include "VaskelProcessor.h"
#include "support/Blocks.h"
#include "support/Compare.h"
#include "support/ProcessorSettings.h"
#include "support/ReferenceChain.h"

#include <gtest/gtest.h>

#include <cmath>

// Our sources compile with -ffp-contract=off on every architecture, so no
// product and sum are fused: the plug-in and the reference round identically
// and are compared for exact equality.

namespace
{
    /** Runs one stereo signal through a processor in blocks of the given sizes
        (cycled), returning the output. */
    juce::AudioBuffer<float> runBlocks (VaskelProcessor& p,
                                        const juce::AudioBuffer<float>& input,
                                        const std::vector<int>& blockSizes)
    {
        // Processing happens in place, so it works on a copy: the caller can hand the same
        // untouched input to the other chain afterwards.
        juce::AudioBuffer<float> output (input);
        processInBlocks (p, output, blockSizes);
        return output;
    }

    // Runs the whole signal in one call, so any dependence of the plug-in on block size shows up
    // as a difference. The input must have at least two channels, since the pointers of channels 0
    // and 1 are both taken.
    juce::AudioBuffer<float> runReference (ReferenceChain& ref, const juce::AudioBuffer<float>& input)
    {
        juce::AudioBuffer<float> output (input);
        ref.process (output.getWritePointer (0), output.getWritePointer (1), output.getNumSamples());
        return output;
    }
}

//==============================================================================
struct ChainCase
{
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    ReferenceSettings settings;
};

class ChainMatchesReference : public ::testing::TestWithParam<ChainCase>
{
};

TEST_P (ChainMatchesReference, SampleForSampleAtBothRatesAndMixedBlockSizes)
{
    const auto& settings = GetParam().settings;

    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        // 2.3 seconds outlasts the two-second delay memory (88200 samples at 44100), so the write
        // position wraps within the run and the taps read across the seam.
        const auto input = makeSignalBuffer ((int) (rate * 2.3));

        VaskelProcessor processor;
        // Settings go in before the prepare on both sides, so the very first sample already uses
        // them.
        applySettings (processor, settings);
        processor.prepareToPlay (rate, 512);

        ReferenceChain reference;
        reference.settings = settings;
        reference.prepare (rate);

        // One round of block sizes covers 4690 samples. The 4096 block is far larger than the 512
        // announced to prepareToPlay, so the result may not depend on that figure being an upper
        // limit.
        EXPECT_EQ (firstDifference (runBlocks (processor, input, { 1, 17, 64, 512, 4096 }), runReference (reference, input)), std::nullopt);
    }
}

/** The defaults, the knobs' starting values, and each setting alone at each
    end of its range. */
std::vector<ChainCase> chainCases()
{
    struct Extreme
    {
        const char* name;
        // A pointer to member names the field to change, so one loop can serve every row of the
        // table.
        float ReferenceSettings::*setting;
        float value;
    };

    const Extreme extremes[] = {
        { "phaseRateLow", &ReferenceSettings::phaseRate, 0.02f },
        { "phaseRateHigh", &ReferenceSettings::phaseRate, 3.0f },
        { "phaseDepthZero", &ReferenceSettings::phaseDepth, 0.0f },
        { "phaseDepthFull", &ReferenceSettings::phaseDepth, 1.0f },
        { "flangeRateLow", &ReferenceSettings::flangeRate, 0.02f },
        { "flangeRateHigh", &ReferenceSettings::flangeRate, 3.0f },
        { "flangeDepthZero", &ReferenceSettings::flangeDepth, 0.0f },
        { "flangeDepthFull", &ReferenceSettings::flangeDepth, 1.0f },
        { "delayTimeShortest", &ReferenceSettings::delayTime, 0.01f },
        { "delayTimeLongest", &ReferenceSettings::delayTime, 1.0f },
        { "feedbackZero", &ReferenceSettings::delayFeedback, 0.0f },
        { "feedbackHighest", &ReferenceSettings::delayFeedback, 0.9f },
        { "mixDry", &ReferenceSettings::mix, 0.0f },
        { "mixWet", &ReferenceSettings::mix, 1.0f },
    };

    // An empty ReferenceSettings gives the construction defaults; knobStartValues is a second,
    // separate starting point. With the fourteen extremes this makes sixteen cases, each run at
    // two rates.
    std::vector<ChainCase> cases { { "defaults", {} }, { "openedEditorDefaults", knobStartValues } };

    for (const auto& e : extremes)
    {
        // Each case starts again from the defaults, so a failure points at the single setting that
        // was moved. For "mixDry" only mix differs, at 0.
        ChainCase c { e.name, {} };
        c.settings.*e.setting = e.value;
        cases.push_back (c);
    }

    return cases;
}

// The lambda replaces GoogleTest's numeric suffixes with the case names, so a failing case is
// listed as, say,
// Settings/ChainMatchesReference.SampleForSampleAtBothRatesAndMixedBlockSizes/mixDry.
INSTANTIATE_TEST_SUITE_P (
    Settings,
    ChainMatchesReference,
    ::testing::ValuesIn (chainCases()),
    [] (const ::testing::TestParamInfo<ChainCase>& caseInfo)
    { return std::string (caseInfo.param.name); });

//==============================================================================
/** Runs the plug-in and the reference side by side over the input at the given
    rate, in the block sizes given (cycled), block b with settings (b) in force
    in both, and expects identical output. */
template <typename Settings>
void expectMatchWithSettingsPerBlock (double rate, const juce::AudioBuffer<float>& input, const std::vector<int>& blockSizes, Settings&& settings)
{
    VaskelProcessor processor;
    processor.prepareToPlay (rate, 512);
    ReferenceChain reference;
    reference.prepare (rate);

    juce::AudioBuffer<float> expected (input), actual (input);
    // The callback sets the reference first and copies those same settings to the processor, then
    // runs the reference over just the n samples from start. Both sides therefore switch settings
    // at the same sample; a reference run in one go could not follow the changes.
    processInBlocks (processor, actual, blockSizes, [&] (int b, int start, int n)
                     {
        reference.settings = settings (b);
        applySettings (processor, reference.settings);
        reference.process (expected.getWritePointer (0, start), expected.getWritePointer (1, start), n); });

    EXPECT_EQ (firstDifference (actual, expected), std::nullopt);
}

TEST (Processor, SettingsChangedBetweenBlocksApplyFromTheNextSample)
{
    // 30000 samples make thirty blocks of 1000. The cycles of 7, 11 and 21 blocks run at different
    // lengths, so no combination repeats within the run: block 8 has a delay time of 0.04, a mix
    // of 0.8 and a flanger depth of 0.4.
    expectMatchWithSettingsPerBlock (
        44100.0, makeSignalBuffer (30000), { 1000 },
        [] (int b)
        {
            ReferenceSettings s;
            s.delayTime = 0.01f + 0.03f * (float) (b % 7);
            s.mix = 0.1f * (float) (b % 11);
            s.flangeDepth = 0.05f * (float) (b % 21);
            return s;
        });
}

// Rates from one hertz up: the memory is then short, the taps come close to
// the write and wrap often. Blocks of odd sizes, each with other settings,
// move every tap about; the feedback stays below where the loop gain passes
// unity, so the memory bound never acts.
TEST (Processor, ShortMemoriesAndMovingSettingsMatchTheReference)
{
    // phaseRate, phaseDepth, flangeRate, flangeDepth, delayTime, delayFeedback, mix
    const ReferenceSettings moves[] = {
        {},
        { 3.0f, 1.0f, 0.02f, 1.0f, 0.01f, 0.5f, 1.0f },
        { 0.02f, 0.0f, 3.0f, 0.0f, 1.0f, 0.2f, 0.5f },
        { 1.0f, 0.5f, 0.7f, 1.0f, 0.02f, 0.6f, 0.8f },
        { 0.5f, 0.3f, 2.0f, 0.6f, 0.5f, 0.0f, 0.3f },
    };
    // Six sizes against five rows of settings: as 6 and 5 share no factor, each size meets each
    // row once in thirty blocks, which take 1945 samples and so fit even the shortest signal.
    const std::vector<int> blockSizes { 1, 5, 17, 64, 300, 2 };

    for (const double rate : { 1.0, 3.0, 7.5, 300.0, 400.0, 401.0, 1000.0, 8000.0 })
    {
        SCOPED_TRACE (rate);
        // Ten seconds of signal, but at least 4000 samples, since ten seconds at 1 Hz would be
        // only ten samples. At 8000 Hz it is 80000.
        expectMatchWithSettingsPerBlock (
            rate, makeSignalBuffer (std::max (4000, (int) (10.0 * rate)), 7), blockSizes,
            [&] (int b)
            { return moves[b % 5]; });
    }
}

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
    // The settings are not host parameters; they are members of the processor that the tests set
    // directly.
    EXPECT_EQ (p.getParameters().size(), 0);

    // An out-of-range program and a rename must both be ignored: the checks below still expect one
    // program, index 0 and an empty name.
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
    // The order must follow that of settingAtomics, because the loop below pairs the two by index.
    const float expected[] = { 0.5f, 0.5f, 0.3f, 0.4f, 0.3f, 0.4f, 0.5f };

    // A value away from the default 0.3, so that a reset or a restore from the junk bytes below
    // would show.
    p.delayTime = 0.77f;
    juce::MemoryBlock state;
    p.getStateInformation (state);
    EXPECT_EQ (state.getSize(), 0u);

    const char junk[] = "anything at all";
    p.setStateInformation (junk, (int) sizeof (junk));
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (p.delayTime.load(), 0.77f);

    // Needs an instance of its own, because p no longer holds its defaults. Restoring the empty
    // state must leave all of them in place.
    VaskelProcessor fresh;
    fresh.setStateInformation (state.getData(), (int) state.getSize());
    const auto freshSettings = settingAtomics (fresh);

    for (size_t k = 0; k < freshSettings.size(); ++k)
        EXPECT_EQ (freshSettings[k]->load(), expected[k]) << "setting " << k;
}

TEST (Processor, PrepareSizesReusesAndClearsTheMemory)
{
    VaskelProcessor p;
    // Until the first prepare there is no delay memory at all, neither length nor channels.
    EXPECT_EQ (p.getDelayLength(), 0);
    EXPECT_EQ (p.getDelayBuffer().getNumChannels(), 0);

    p.prepareToPlay (44100.0, 64);
    // Two seconds of samples: 2 x 44100 = 88200.
    EXPECT_EQ (p.getDelayLength(), 88200);
    EXPECT_EQ (p.getDelayBuffer().getNumSamples(), 88200);
    EXPECT_EQ (p.getDelayBuffer().getNumChannels(), 2);

    auto input = makeSignalBuffer (5000);
    juce::MidiBuffer midi;
    p.processBlock (input, midi);
    const auto phase = p.getPhaseLfoPhase();
    // Kept only to compare addresses later: an equal pointer after the second prepare means the
    // memory was not allocated anew.
    const auto* memory = p.getDelayBuffer().getReadPointer (0);
    EXPECT_EQ (p.getWritePos(), 5000);

    // Only the block size changes here, and the memory's length depends on the rate alone. The
    // contents and the write position start over, while the oscillator phase carries on from where
    // the 5000 samples left it.
    p.prepareToPlay (44100.0, 4096);
    EXPECT_EQ (p.getDelayBuffer().getReadPointer (0), memory) << "same size must reuse the memory";
    EXPECT_EQ (p.getWritePos(), 0);
    EXPECT_EQ (p.getPhaseLfoPhase(), phase) << "phases survive a prepare";

    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (p.getDelayBuffer().findMinMax (c, 0, 88200), juce::Range<float> (0.0f, 0.0f));

    p.prepareToPlay (48000.0, 64);
    EXPECT_EQ (p.getDelayLength(), 96000);
    EXPECT_EQ (p.getDelayBuffer().getNumSamples(), 96000);
}

TEST (Processor, ReleaseClearsTheMemoryAndResetsPositionsAndPhases)
{
    VaskelProcessor p;
    p.prepareToPlay (48000.0, 64);
    auto input = makeSignalBuffer (3000);
    juce::MidiBuffer midi;
    p.processBlock (input, midi);
    const auto* memory = p.getDelayBuffer().getReadPointer (1);

    // Unlike a prepare, a release also sets both oscillator phases back to zero. It keeps the
    // memory itself, with its length and address, and only clears the contents.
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
    // The input was processed in place above, so it now holds output. That does no harm, as both
    // chains are given the same samples.
    EXPECT_EQ (firstDifference (runBlocks (p, input, { 333 }), runReference (reference, input)), std::nullopt);
}

TEST (Processor, SilenceInGivesExactSilenceOut)
{
    VaskelProcessor p;
    p.prepareToPlay (44100.0, 512);
    // Longer than the 88200 samples of memory, so the write position wraps and every slot has been
    // written by the end. The check of the memory below then covers what the chain wrote, not just
    // what prepare cleared.
    juce::AudioBuffer<float> silence (2, 100000);
    silence.clear();
    const auto out = runBlocks (p, silence, { 512 });

    for (int c = 0; c < 2; ++c)
    {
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
    // Without a prepare the block must pass through unchanged, which is also why the same input
    // can be used again further down.
    unprepared.processBlock (input, midi);
    EXPECT_EQ (firstDifference (input, original), std::nullopt);

    // A block with no channels at all: nothing to write, and the chain does not
    // move on.
    juce::AudioBuffer<float> noChannels (0, 256);
    unprepared.prepareToPlay (44100.0, 256);
    // A copy of the samples, since the processor's own buffer may change during the call that
    // follows.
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
    // Real samples first, so the phases and the write position have left zero. An empty block that
    // wrongly reset the state would otherwise look the same as one that left it alone.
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

    // Guards against a hollow pass: if the processor did nothing at all, the extra channels would
    // be untouched too.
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
        // The layout must be accepted before prepareToPlay; if it is refused, the rest of the test
        // would run on the wrong buses.
        ASSERT_TRUE (p.setBusesLayout (buses));
        p.prepareToPlay (44100.0, 2048);

        const auto numInputs = layout.input.size();
        const auto numOutputs = layout.output.size();
        const int n = 2048;
        auto buffer = makeSignalBuffer (n, 3, numOutputs);

        // Fills each output channel that has no input with 0.7, so any leftover that reaches the
        // output differs from the expected signal.
        for (int c = numInputs; c < numOutputs; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.7f, n); // stale

        // What the chain and the output-only channels should receive.
        juce::AudioBuffer<float> heard (buffer);

        // With two inputs and four outputs, channels 2 and 3 take a copy of channel 1. With no
        // input, channels 0 and 1 are both silenced.
        for (int c = numInputs; c < numOutputs; ++c)
        {
            if (numInputs > 0)
                heard.copyFrom (c, 0, buffer, numInputs - 1, 0, n);
            else
                heard.clear (c, 0, n);
        }

        ReferenceChain reference;
        reference.prepare (44100.0);
        auto expected = heard;
        // Only the first two channels go through the chain, so in the four-output layout channels
        // 2 and 3 are expected to carry the last input unprocessed.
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

    // The reference needs two channels, so it gets the mono signal in both. The plug-in's single
    // channel is then compared with the reference's right output, not its left.
    juce::AudioBuffer<float> stereo (2, 40000);
    stereo.copyFrom (0, 0, mono.data(), 40000);
    stereo.copyFrom (1, 0, mono.data(), 40000);
    const auto expected = runReference (reference, stereo);

    EXPECT_EQ (firstDifference (actual.getReadPointer (0), expected.getReadPointer (1), 40000), std::nullopt);
}

//==============================================================================
/** The echo tap's distance shows where an impulse comes back: with no flanger
    sweep and no feedback, the output is exactly zero between the flanger's
    decaying ring and the echo. */
int echoReturnsAt (float delayTime)
{
    VaskelProcessor p;
    p.flangeDepth = 0.0f;
    p.delayFeedback = 0.5f;
    p.mix = 1.0f;
    p.delayTime = delayTime;
    p.prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> buffer (2, 20000);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    // The impulse sits at sample 0, so the index found is the echo's distance in samples. The
    // search starts at 1000 to skip the flanger's ring, which means only echoes between 1000 and
    // 19999 samples can be found; otherwise the result is -1.
    for (int i = 1000; i < buffer.getNumSamples(); ++i)
        if (buffer.getSample (0, i) != 0.0f)
            return i;

    return -1;
}

TEST (Processor, EchoTapOfTheConstructionDefaultAndOfTheSnappedKnobValue)
{
    // The distance is the whole part of time x rate. As a 32-bit float 0.3 lies just above 0.3,
    // giving about 13230.0005 and so 13230; the next float below gives about 13229.999 and so
    // 13229.
    EXPECT_EQ (echoReturnsAt (0.3f), 13230);
    EXPECT_EQ (echoReturnsAt (0.29999998f), 13229);
}

TEST (Processor, FlangerTapAtFullDepthAndSineOneIs441Behind)
{
    // Find a sample where the flanger oscillator's sine is exactly 1 at full depth.
    constexpr float flangeRate = 0.37f;
    float phase = 0.0f;
    int peak = -1;

    for (int i = 0; i < 20000 && peak < 0; ++i)
    {
        // Repeats the oscillator in 32-bit steps of about 0.0185, a cycle of some 340 samples. A
        // closed formula would round differently and could name the wrong sample.
        phase += 0.05f * flangeRate;
        if (phase > 6.2831855f)
            phase -= 6.2831855f;
        // The sine rounds to exactly 1 only within about 0.00024 of a quarter turn, far less than
        // one step, so many cycles may pass before a hit. Starting after 1000 keeps peak - 441 at
        // 560 or more, inside the buffer.
        if (i > 1000 && sinf (phase) == 1.0f)
            peak = i;
    }

    ASSERT_GT (peak, 0);

    // An impulse exactly 441 samples earlier is what the tap reads there: d is 440,
    // because the 32-bit 0.005 widened puts 44100 x 2 x 0.005 just below 441.
    VaskelProcessor p;
    p.flangeRate = flangeRate;
    p.flangeDepth = 1.0f;
    p.phaseDepth = 0.0f;
    p.mix = 1.0f;
    p.delayFeedback = 0.0f;
    p.prepareToPlay (44100.0, 512);

    // The buffer ends exactly at the peak, so the sample under test is the last one.
    juce::AudioBuffer<float> buffer (2, peak + 1);
    buffer.clear();
    buffer.setSample (0, peak - 441, 1.0f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    ReferenceChain reference;
    reference.settings.flangeRate = flangeRate;
    reference.settings.flangeDepth = 1.0f;
    reference.settings.phaseDepth = 0.0f;
    reference.settings.mix = 1.0f;
    reference.settings.delayFeedback = 0.0f;
    reference.prepare (44100.0);
    juce::AudioBuffer<float> expected (2, peak + 1);
    expected.clear();
    expected.setSample (0, peak - 441, 1.0f);
    reference.process (expected.getWritePointer (0), expected.getWritePointer (1), peak + 1);

    // Equality alone would also hold if both chains missed the impulse and gave zero, so the
    // output must be non-zero as well.
    EXPECT_NE (buffer.getSample (0, peak), 0.0f);
    EXPECT_EQ (buffer.getSample (0, peak), expected.getSample (0, peak));
}
