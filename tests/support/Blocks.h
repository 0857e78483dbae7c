#pragma once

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
