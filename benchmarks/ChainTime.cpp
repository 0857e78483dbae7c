// vaskel-chain-time: the processor run as the plug-in shell runs it, on a raw
// stereo signal (32-bit floats, the left channel then the right): prints the
// median seconds of the runs, each copying the signal, preparing afresh and
// processing it all in 512-frame blocks, as the Python module does a call.
// Usage: vaskel-chain-time SIGNAL.f32 RATE RUNS
#include "VaskelProcessor.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <vector>

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: vaskel-chain-time SIGNAL.f32 RATE RUNS\n";
        return 2;
    }

    juce::MemoryBlock raw;

    if (! juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).loadFileAsData (raw))
    {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }

    const auto rate = juce::String (argv[2]).getDoubleValue();
    const auto runs = juce::String (argv[3]).getIntValue();
    const auto frames = static_cast<int> (raw.getSize() / (2 * sizeof (float)));
    const auto* signal = static_cast<const float*> (raw.getData());

    VaskelProcessor processor;
    juce::AudioBuffer<float> buffer (2, frames);
    juce::MidiBuffer midi;
    std::vector<double> seconds;

    for (int run = 0; run < runs; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        buffer.copyFrom (0, 0, signal, frames);
        buffer.copyFrom (1, 0, signal + frames, frames);
        processor.prepareToPlay (rate, 512);

        for (int block = 0; block < frames; block += 512)
        {
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, block, std::min (512, frames - block));
            processor.processBlock (view, midi);
        }

        seconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }

    std::nth_element (seconds.begin(), seconds.begin() + runs / 2, seconds.end());
    std::cout << seconds[static_cast<size_t> (runs / 2)] << "\n";
    return 0;
}
