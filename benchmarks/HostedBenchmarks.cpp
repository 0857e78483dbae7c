// The same blocks through the built VST3 bundle, loaded by the framework's
// VST3 hosting: what a host pays per call on top of the processor.
#include "BenchmarkSignal.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

namespace
{
    std::unique_ptr<juce::AudioPluginInstance> loadBundle (int blockSize)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, VASKEL_BUNDLE_PATH);
        juce::String error;
        return found.isEmpty() ? nullptr : format.createInstanceFromDescription (*found[0], 48000.0, blockSize, error);
    }

    void BM_Hosted (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (0);
        auto plugin = loadBundle (blockSize);

        if (plugin == nullptr)
        {
            state.SkipWithError ("the bundle did not load");
            return;
        }

        plugin->prepareToPlay (48000.0, blockSize);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        runBenchmarkBlocks (state, block, blockSize, [&]
                            { plugin->processBlock (block, midi); });
        plugin->releaseResources();
    }
}

BENCHMARK (BM_Hosted)->ArgName ("block")->Arg (1)->Arg (16)->Arg (64)->Arg (256)->Arg (1024)->Arg (4096);
