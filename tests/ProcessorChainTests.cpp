// The processor's chain sample for sample against the reference: every
// setting's extremes, settings changed between blocks, short memories, and
// where the echo and flanger taps fall.
#include "ProcessorTest.h"

//==============================================================================
struct ChainCase
{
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
        const auto input = makeSignalBuffer ((int) (rate * 2.3));

        VaskelProcessor processor;
        applySettings (processor, settings);
        processor.prepareToPlay (rate, 512);

        ReferenceChain reference;
        reference.settings = settings;
        reference.prepare (rate);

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

    std::vector<ChainCase> cases { { "defaults", {} }, { "openedEditorDefaults", knobStartValues } };

    for (const auto& e : extremes)
    {
        ChainCase c { e.name, {} };
        c.settings.*e.setting = e.value;
        cases.push_back (c);
    }

    return cases;
}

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
    processInBlocks (processor, actual, blockSizes, [&] (int b, int start, int n)
                     {
        reference.settings = settings (b);
        applySettings (processor, reference.settings);
        reference.process (expected.getWritePointer (0, start), expected.getWritePointer (1, start), n); });

    EXPECT_EQ (firstDifference (actual, expected), std::nullopt);
}

TEST (Processor, SettingsChangedBetweenBlocksApplyFromTheNextSample)
{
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
    const std::vector<int> blockSizes { 1, 5, 17, 64, 300, 2 };

    for (const double rate : { 1.0, 3.0, 7.5, 300.0, 400.0, 401.0, 1000.0, 8000.0 })
    {
        SCOPED_TRACE (rate);
        expectMatchWithSettingsPerBlock (
            rate, makeSignalBuffer (std::max (4000, (int) (10.0 * rate)), 7), blockSizes,
            [&] (int b)
            { return moves[b % 5]; });
    }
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

    for (int i = 1000; i < buffer.getNumSamples(); ++i)
        if (buffer.getSample (0, i) != 0.0f)
            return i;

    return -1;
}

TEST (Processor, EchoTapOfTheConstructionDefaultAndOfTheSnappedKnobValue)
{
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
        phase += 0.05f * flangeRate;
        if (phase > 6.2831855f)
            phase -= 6.2831855f;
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

    EXPECT_NE (buffer.getSample (0, peak), 0.0f);
    EXPECT_EQ (buffer.getSample (0, peak), expected.getSample (0, peak));
}
