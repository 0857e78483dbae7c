#pragma once

// The processor's tests' shared helpers: a signal run in blocks through the
// processor and through the reference chain.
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

/** Runs one stereo signal through a processor in blocks of the given sizes
    (cycled), returning the output. */
inline juce::AudioBuffer<float> runBlocks (VaskelProcessor& p,
                                           const juce::AudioBuffer<float>& input,
                                           const std::vector<int>& blockSizes)
{
    juce::AudioBuffer<float> output (input);
    processInBlocks (p, output, blockSizes);
    return output;
}

inline juce::AudioBuffer<float> runReference (ReferenceChain& ref, const juce::AudioBuffer<float>& input)
{
    juce::AudioBuffer<float> output (input);
    ref.process (output.getWritePointer (0), output.getWritePointer (1), output.getNumSamples());
    return output;
}
