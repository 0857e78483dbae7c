/*
 * Drives the processor with input, sample rates and settings at or beyond the edges of normal use,
 * and checks that its output stays finite, recovers, or equals a known result. The longer runs go
 * through one helper that cuts a generated signal into blocks, processes each in place and hands
 * input and output to a callback. The noise depends only on sample index and channel, so two
 * instances, or an instance and the reference chain, can be fed the same signal and compared block
 * by block. Instances keep their state from one run to the next, so the order and length of the
 * runs on an instance matter.
 */
#include "VaskelProcessor.h"
#include "support/Compare.h"
#include "support/ReferenceChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    juce::MidiBuffer emptyMidi;

    /** Feeds the processor the generator's samples in blocks, calling check on
        each output block. */
    template <typename Generator, typename Check>
    void stream (VaskelProcessor& p, int numSamples, int blockSize, Generator&& generate, Check&& check)
    {
        juce::AudioBuffer<float> block (2, blockSize);

        // Indices start at 0 on each call, so a second run repeats the signal from its beginning
        // while the processor carries on from where it was.
        for (int start = 0; start < numSamples; start += blockSize)
        {
            const auto n = std::min (blockSize, numSamples - start);
            // The last block may be short: 100000 samples in blocks of 512 end with one of 160.
            // The resize neither keeps nor clears the old contents, which is fine because the loop
            // below writes every sample.
            block.setSize (2, n, false, false, true);

            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i, generate (start + i, c));

            // Processing overwrites the block, so the input is copied first for checks that need
            // both.
            const juce::AudioBuffer<float> input (block);
            p.processBlock (block, emptyMidi);
            check (start, input, block);
        }
    }

    // Hashes index and channel into a repeatable value from -1 up to, but not including, 1. The
    // arithmetic is unsigned so that overflow wraps. Index 0 of channel 0 hashes to 0 and gives
    // -1; the largest 24-bit value, 16777215, gives just under 1.
    float noise (int i, int c)
    {
        auto x = (unsigned) i * 2654435761u + (unsigned) c * 97u;
        x ^= x >> 13;
        x *= 0x5bd1e995u;
        x ^= x >> 15;
        return (float) (x & 0xFFFFFF) / 8388608.0f - 1.0f;
    }

    bool allFinite (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (c, i)))
                    return false;

        return true;
    }
}

//==============================================================================
TEST (Robustness, ANonFiniteInputSampleIsForgottenFromTheNextSampleOn)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        VaskelProcessor p;
        p.prepareToPlay (44100.0, 512);

        juce::AudioBuffer<float> buffer (2, 200000);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.5f * noise (i, c));

        buffer.setSample (0, 1000, bad);
        buffer.setSample (1, 1000, bad);
        p.processBlock (buffer, emptyMidi);

        // A view into the same samples, not a copy, starting one past the bad sample: 198999
        // samples per channel.
        juce::AudioBuffer<float> after (buffer.getArrayOfWritePointers(), 2, 1001, buffer.getNumSamples() - 1001);
        EXPECT_TRUE (allFinite (after));
        // Without this, an output that had gone silent after the bad sample would also pass as
        // finite.
        EXPECT_GT (after.getMagnitude (0, after.getNumSamples()), 0.1f);

        for (int c = 0; c < 2; ++c)
        {
            // The memory is checked as well as the output, since a bad value could sit in a cell
            // that has not been heard.
            const auto& memory = p.getDelayBuffer();
            for (int i = 0; i < memory.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (memory.getSample (c, i)));
        }
    }
}

TEST (Robustness, RunawayFeedbackStaysFiniteAndRecovers)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 1024;
    const auto silence = [] (int, int)
    { return 0.0f; };

    // The twin follows the same settings on silence: its memory stays empty and
    // its oscillators stay in step, so it is what a fresh instance would sound
    // like at the moment the feedback is turned down.
    VaskelProcessor p, twin;

    // The shortest delay with the highest feedback sends the signal round the loop as often and as
    // strongly as the settings allow.
    for (auto* instance : { &p, &twin })
    {
        instance->delayFeedback = 0.9f;
        instance->delayTime = 0.01f;
        instance->prepareToPlay (rate, blockSize);
    }

    // 120 s of full-scale noise into an unstable loop.
    bool finite = true;
    stream (p, (int) (120 * rate), blockSize, noise, [&] (int, const auto&, const auto& out)
            { finite = finite && allFinite (out); });
    stream (twin, (int) (120 * rate), blockSize, silence, [] (int, const auto&, const auto&) {});
    EXPECT_TRUE (finite);

    // The upper limit shows that the memory is held in bounds; the lower one shows that the run
    // got far enough to put that to the test.
    float peakCell = 0.0f;
    for (int c = 0; c < 2; ++c)
        peakCell = std::max (peakCell, p.getDelayBuffer().getMagnitude (c, 0, p.getDelayLength()));
    EXPECT_LE (peakCell, VaskelProcessor::memoryBound);
    EXPECT_GT (peakCell, 1000.0f) << "the loop did run away";

    // Dry mix is still exactly the soft-clipped input.
    p.mix = 0.0f;
    twin.mix = 0.0f;
    // The memory still holds values above 1000 here, so even a small share of it reaching the dry
    // output would break the exact match.
    stream (p, 4096, blockSize, noise, [] (int start, const auto& in, const auto& out)
            {
        auto expected = in;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < in.getNumSamples(); ++i)
                expected.setSample (c, i, tanhf (in.getSample (c, i) * 0.85f));
        EXPECT_EQ (firstDifference (out, expected), std::nullopt) << "the block at " << start; });
    // The twin's output is ignored; it runs the same 4096 samples only to keep its oscillators
    // level with p's.
    stream (twin, 4096, blockSize, silence, [] (int, const auto&, const auto&) {});

    // Turned back to a stable setting, it meets the fresh twin within 10 s.
    for (auto* instance : { &p, &twin })
    {
        // Changed on running instances, with no new prepareToPlay, so p has to recover with the
        // runaway still in its memory.
        instance->mix = 0.5f;
        instance->delayFeedback = 0.4f;
        instance->delayTime = 0.3f;
    }

    // Both runs use the same length and block size, so block b of one lines up with block b of the
    // other: 431 blocks, the last of 680 samples.
    std::vector<juce::AudioBuffer<float>> freshBlocks;
    stream (twin, (int) (10 * rate), blockSize, noise, [&] (int, const auto&, const auto& out)
            { freshBlocks.push_back (out); });

    float lastSecondDifference = 0.0f;
    size_t b = 0;
    stream (p, (int) (10 * rate), blockSize, noise, [&] (int start, const auto&, const auto& out)
            {
        const auto& other = freshBlocks[b++];
        // Whole blocks are chosen by their start: the limit is 396900, so the first one compared
        // starts at 397312.
        if (start >= (int) (9 * rate))
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    lastSecondDifference = std::max (lastSecondDifference, std::abs (out.getSample (c, i) - other.getSample (c, i))); });

    // A bound, not equality: what the runaway left in p's memory fades by the
    // feedback on each pass but need not be gone to the last bit; 0.05 is far
    // below what a memory still running away would add.
    EXPECT_LT (lastSecondDifference, 0.05f);
}

TEST (Robustness, DegenerateSampleRatesLeaveThePluginUnprepared)
{
    for (const double rate : { 0.0, -44100.0, 0.5, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(), 1.0e12 })
    {
        SCOPED_TRACE (rate);
        VaskelProcessor p;
        // A good rate comes first, so the bad one has to undo a working preparation, not merely
        // fail to make one.
        p.prepareToPlay (48000.0, 512);
        p.prepareToPlay (rate, 512);
        EXPECT_EQ (p.getDelayLength(), 0);

        juce::AudioBuffer<float> buffer (2, 512);
        for (int i = 0; i < 512; ++i)
            buffer.setSample (0, i, noise (i, 0));
        const juce::AudioBuffer<float> original (buffer);
        p.processBlock (buffer, emptyMidi);

        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (0, i), original.getSample (0, i));

        p.prepareToPlay (44100.0, 512);
        EXPECT_EQ (p.getDelayLength(), 88200) << "a good rate prepares it again";
    }
}

TEST (Robustness, VeryHighRatesMatchTheReference)
{
    // 768 kHz with the longest taps, for more than the whole two-second memory.
    VaskelProcessor p;
    p.delayTime = 1.0f;
    p.flangeDepth = 1.0f;
    p.prepareToPlay (768000.0, 8192);
    // Two seconds at 768000 samples each; the run below goes 64000 samples past that, so the
    // memory wraps.
    EXPECT_EQ (p.getDelayLength(), 1536000);

    ReferenceChain reference;
    reference.settings.delayTime = 1.0f;
    reference.settings.flangeDepth = 1.0f;
    reference.prepare (768000.0);

    // The reference carries state between blocks too, so it has to process each one once and in
    // order.
    stream (p, 1600000, 8192, noise, [&] (int start, const auto& in, const auto& out)
            {
        juce::AudioBuffer<float> expected (in);
        reference.process (expected.getWritePointer (0), expected.getWritePointer (1), expected.getNumSamples());
        EXPECT_EQ (firstDifference (out, expected), std::nullopt) << "the block at " << start; });
}

TEST (Robustness, BlocksRunWithDenormalsFlushedAndTheCallersModeComesBack)
{
    // Denormal input: flushed, the chain hears silence; unflushed, it would not.
    const auto denormal = [] (int i, int c)
    { return ((i + c) % 2 == 0 ? 1.0f : -1.0f) * 1.0e-39f; };
    // 1.0e-39 lies below the smallest normal float, about 1.18e-38.
    const int n = 4096;
    juce::AudioBuffer<float> input (2, n);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            input.setSample (c, i, denormal (i, c));

    const auto runReference = [&] (bool flushed)
    {
        juce::AudioBuffer<float> out (input);
        ReferenceChain reference;
        reference.prepare (44100.0);
        // The guard comes before the switch below, so its destructor restores the caller's mode in
        // both cases. Passing false to the switch turns denormals back on.
        const juce::ScopedNoDenormals guard;

        if (! flushed)
            juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);

        reference.process (out.getWritePointer (0), out.getWritePointer (1), n);
        return out;
    };
    const auto flushed = runReference (true);
    const auto unflushed = runReference (false);

    // The test thread has to start with denormals on, or the check after processBlock could not
    // tell a restored mode from one left flushed.
    ASSERT_FALSE (juce::FloatVectorOperations::areDenormalsDisabled());
    VaskelProcessor p;
    p.prepareToPlay (44100.0, n);
    juce::AudioBuffer<float> block (input);
    p.processBlock (block, emptyMidi);
    EXPECT_FALSE (juce::FloatVectorOperations::areDenormalsDisabled()) << "the caller's mode is restored";

    EXPECT_EQ (firstDifference (block, flushed), std::nullopt);
    EXPECT_NE (firstDifference (block, unflushed), std::nullopt) << "the input must tell flushing apart";
}

TEST (Robustness, SettingsOutsideTheKnobRangesActAsTheNearestEnd)
{
    struct Case
    {
        // A pointer to member lets one loop set whichever setting a row names.
        std::atomic<float> VaskelProcessor::*setting;
        float outside, end;
    };

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row pairs a stored value with the range end it should act as; NaN, which has no nearest
    // end, is expected to act as the lower one.
    const Case cases[] = {
        { &VaskelProcessor::phaseRate, 100.0f, 3.0f },
        { &VaskelProcessor::phaseRate, -1.0f, 0.02f },
        { &VaskelProcessor::phaseDepth, 5.0f, 1.0f },
        { &VaskelProcessor::flangeRate, nan, 0.02f },
        { &VaskelProcessor::flangeDepth, 50.0f, 1.0f },
        { &VaskelProcessor::flangeDepth, -3.0f, 0.0f },
        { &VaskelProcessor::delayTime, 1.0e9f, 1.0f },
        { &VaskelProcessor::delayTime, -2.0f, 0.01f },
        { &VaskelProcessor::delayFeedback, 7.0f, 0.9f },
        { &VaskelProcessor::mix, -1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        VaskelProcessor outside, atEnd;
        (outside.*c.setting).store (c.outside);
        (atEnd.*c.setting).store (c.end);
        outside.prepareToPlay (44100.0, 512);
        atEnd.prepareToPlay (44100.0, 512);

        std::vector<juce::AudioBuffer<float>> expected;
        stream (atEnd, 100000, 512, noise, [&] (int, const auto&, const auto& out)
                { expected.push_back (out); });

        size_t b = 0;
        // Compares bytes, so even 0 and -0 count as different. Once false it stays false, and the
        // result is reported once per row.
        bool same = true;
        stream (outside, 100000, 512, noise, [&] (int, const auto&, const auto& out)
                {
            const auto& e = expected[b++];
            for (int ch = 0; ch < 2; ++ch)
                same = same && std::memcmp (out.getReadPointer (ch), e.getReadPointer (ch), sizeof (float) * (size_t) out.getNumSamples()) == 0; });

        EXPECT_TRUE (same) << "setting stored as " << c.outside << " should act as " << c.end;
    }
}
