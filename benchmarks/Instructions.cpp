// A fixed amount of work for callgrind: "direct" runs the processor, "floor"
// the floor loop, each over the given number of 256-frame blocks at 48 kHz.
#include "BenchmarkSignal.h"
#include "VaskelProcessor.h"

#include <cstring>
#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: vaskel-instructions direct|floor BLOCKS" << std::endl;
        return 2;
    }

    constexpr int blockSize = 256;
    const auto blocks = std::atoi (argv[2]);
    // Both channels hold 64 blocks of 256, that is 16384 frames, made before the loop so each pass
    // only copies from them.
    const auto left = benchmarkSignal (blockSize * 64, 0), right = benchmarkSignal (blockSize * 64, 1);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    VaskelProcessor processor;
    // Prepared in either mode, so this setup costs the same in both counts and drops out when they
    // are compared.
    processor.prepareToPlay (48000.0, blockSize);
    const bool direct = std::strcmp (argv[1], "direct") == 0;
    float phase = 0.0f, sink = 0.0f;

    for (int b = 0; b < blocks; ++b)
    {
        // Cycles through the 64 blocks: b = 65 gives offset 256, and the last offset, 16128, ends
        // exactly at frame 16384.
        const auto offset = (b % 64) * blockSize;
        block.copyFrom (0, 0, left.data() + offset, blockSize);
        block.copyFrom (1, 0, right.data() + offset, blockSize);

        if (direct)
            processor.processBlock (block, midi);
        else
            phase = std::fmod (floorLoop (block.getReadPointer (0), block.getReadPointer (1), block.getWritePointer (0), block.getWritePointer (1), blockSize, phase), 6.2831855f);

        // Summing one output sample per block, and printing the sum, keeps the work from being
        // optimised away.
        sink += block.getSample (0, 0);
    }

    std::cout << sink << std::endl;
    return 0;
}
