#pragma once

#include "MidiMap.h"
#include "VaskelProcessor.h"

/** A MIDI message as the audio thread is handed it: its frame in the period
    and its bytes. */
struct TimedMessage
{
    juce::uint32 frame;
    const juce::uint8* data;
    size_t size;
};

/** Runs the effect in place over one period of the live client. Each control
    change the map answers takes effect at its own frame: the period is split
    there, the frames before it run at the old value and those from it at the
    new. messageAt (i) gives the i-th of the period's messages, in time order.
    Returns how many changes it applied. Allocates nothing and takes no lock. */
template <typename MessageAt>
int runPeriod (VaskelProcessor& processor, juce::MidiBuffer& noMidi, const MidiMap& map, float* const* channels, int numChannels, int frames,
               int messageCount, MessageAt&& messageAt) VASKEL_NONBLOCKING
{
    int done = 0, applied = 0;
    const auto runTo = [&] (int end)
    {
        if (end > done)
        {
            juce::AudioBuffer<float> part (channels, numChannels, done, end - done);
            processor.processBlock (part, noMidi);
            done = end;
        }
    };

    for (int i = 0; i < messageCount; ++i)
    {
        const TimedMessage message = messageAt (i);

        if (message.size != 3 || ! map.listensTo (message.data[0]))
            continue;

        const auto setting = map.settingOf (message.data[1]);

        if (setting < 0)
            continue;

        runTo (juce::jmin (frames, static_cast<int> (message.frame)));
        processor.setting (VaskelProcessor::settingTable[static_cast<size_t> (setting)]).store (map.valueOf (setting, message.data[2]));
        ++applied;
    }

    runTo (frames);
    return applied;
}
