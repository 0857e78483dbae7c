// Any MIDI bytes at any frames, as the live client's JACK port hands them to
// the audio thread, through the controller map and the period split: the
// output stays within the soft clip's bounds whatever the messages.
#include "LivePeriod.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The first bytes: the channel listened to (0 for any) and the period.
    if (size < 2)
        return 0;

    MidiMap map;
    map.channel = data[0] % 17;
    const auto frames = 1 + data[1];

    // Then messages: a frame, a length of up to 4 and that many bytes.
    std::vector<TimedMessage> messages;

    for (size_t at = 2; at + 2 <= size;)
    {
        const auto length = static_cast<size_t> (data[at + 1] % 5);

        if (at + 2 + length > size)
            break;

        messages.push_back ({ data[at], data + at + 2, length });
        at += 2 + length;
    }

    static VaskelProcessor processor;
    processor.prepareToPlay (48000.0, frames);
    juce::AudioBuffer<float> audio (2, frames);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, std::sin (0.05f * static_cast<float> (i + 7 * c)));

    juce::MidiBuffer noMidi;
    runPeriod (processor, noMidi, map, audio.getArrayOfWritePointers(), 2, frames, static_cast<int> (messages.size()), [&] (int i)
               { return messages[static_cast<size_t> (i)]; });

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            if (! (std::abs (audio.getSample (c, i)) <= 1.0f))
                __builtin_trap();

    return 0;
}
