#pragma once

#include "support/ReferenceChain.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <functional>
#include <vector>

/** Runs a processor over the audio in place, block by block as a host would:
    block sizes taken in turn from the list (cycled), the last block cut to what
    is left. Before each block, beforeBlock (index, start, length) may change
    settings or fill what the host would leave in the block. */
inline void processInBlocks (juce::AudioProcessor& processor,
                             juce::AudioBuffer<float>& audio,
                             const std::vector<int>& blockSizes,
                             const std::function<void (int index, int start, int length)>& beforeBlock = {})
{
    juce::MidiBuffer midi;

    for (int start = 0, b = 0; start < audio.getNumSamples(); ++b)
    {
        const auto n = std::min (blockSizes[static_cast<size_t> (b) % blockSizes.size()], audio.getNumSamples() - start);

        if (beforeBlock)
            beforeBlock (b, start, n);

        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        processor.processBlock (block, midi);
        start += n;
    }
}

/** The test material as a host's buffer: channel c holds makeTestSignal's c. */
inline juce::AudioBuffer<float> makeSignalBuffer (int numSamples, unsigned seed = 1, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);

    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, 0, makeTestSignal (numSamples, c, seed).data(), numSamples);

    return buffer;
}
