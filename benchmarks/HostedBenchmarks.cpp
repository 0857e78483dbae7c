// The same blocks through the built VST3 bundle, loaded by the framework's
// VST3 hosting: what a host pays per call on top of the processor.
#include "BenchmarkSignal.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

namespace
{
    constexpr int signalLength = 1 << 16;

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
        const auto left = benchmarkSignal (signalLength, 0), right = benchmarkSignal (signalLength, 1);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        int position = 0;

        for (auto _ : state)
        {
            block.copyFrom (0, 0, left.data() + position, blockSize);
            block.copyFrom (1, 0, right.data() + position, blockSize);
            plugin->processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            position = (position + blockSize) % (signalLength - 4096);
        }

        plugin->releaseResources();
        const auto frames = (double) state.iterations() * blockSize;
        state.counters["frames_per_second"] = benchmark::Counter (frames, benchmark::Counter::kIsRate);
        state.counters["ns_per_frame"] = benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

BENCHMARK (BM_Hosted)->ArgName ("block")->Arg (1)->Arg (16)->Arg (64)->Arg (256)->Arg (1024)->Arg (4096);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
