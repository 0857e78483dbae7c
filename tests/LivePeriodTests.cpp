// The live client's period: the effect split at each control change's frame,
// checked against the reference chain with the same changes at the same frames.
#include "LivePeriod.h"
#include "support/Compare.h"
#include "support/ReferenceChain.h"

#include <gtest/gtest.h>

namespace
{
    /** A message, and what it changes in the reference (nothing when unset). */
    struct Message
    {
        juce::uint32 frame; // from the start of the signal
        juce::uint8 bytes[3];
        float ReferenceSettings::*setting;
        float value;
    };
}

TEST (LivePeriod, ControlChangesTakeEffectAtTheirOwnFrame)
{
    constexpr double rate = 48000.0;
    constexpr int period = 256, periods = 8, frames = period * periods;

    // Control changes on the map's channel (2) at a period's first and last
    // frame, and two at one frame; a note, a controller nobody answers and a
    // change on another channel change nothing.
    const Message messages[] = {
        { 0, { 0xb1, 108, 127 }, &ReferenceSettings::mix, 1.0f },
        { 300, { 0xb1, 106, 0 }, &ReferenceSettings::delayTime, 0.01f },
        { 300, { 0xb1, 104, 127 }, &ReferenceSettings::flangeRate, 3.0f },
        { 511, { 0xb1, 107, 64 }, &ReferenceSettings::delayFeedback, 0.45f },
        { 512, { 0x91, 60, 100 }, nullptr, 0.0f }, // a note
        { 700, { 0xb1, 50, 127 }, nullptr, 0.0f }, // no setting's controller
        { 900, { 0xb2, 108, 0 }, nullptr, 0.0f },  // channel 3: not the map's
        { 900, { 0xb1, 102, 127 }, &ReferenceSettings::phaseRate, 3.0f },
        { 1500, { 0xb1, 108, 64 }, &ReferenceSettings::mix, 0.5f },
    };

    ReferenceChain reference;
    reference.prepare (rate);
    const auto input = makeStereoSignal (frames, 3);
    auto expected = input;

    for (int i = 0, next = 0; i < frames; ++i)
    {
        for (; next < static_cast<int> (std::size (messages)) && messages[next].frame == static_cast<juce::uint32> (i); ++next)
            if (messages[next].setting != nullptr)
                reference.settings.*messages[next].setting = messages[next].value;

        reference.processSample (expected.left[static_cast<size_t> (i)], expected.right[static_cast<size_t> (i)]);
    }

    VaskelProcessor processor;
    processor.prepareToPlay (rate, period);
    MidiMap map;
    map.channel = 2;
    juce::MidiBuffer noMidi;
    auto out = input;
    int applied = 0;

    for (int p = 0; p < periods; ++p)
    {
        std::vector<TimedMessage> inPeriod;

        for (const auto& m : messages)
            if (static_cast<int> (m.frame) / period == p)
                inPeriod.push_back ({ m.frame % period, m.bytes, 3 });

        float* channels[] = { out.left.data() + p * period, out.right.data() + p * period };
        applied += runPeriod (processor, noMidi, map, channels, 2, period, static_cast<int> (inPeriod.size()), [&] (int i)
                              { return inPeriod[static_cast<size_t> (i)]; });
    }

    EXPECT_EQ (applied, 6);
    EXPECT_EQ (firstDifference (out, expected), std::nullopt);
}
