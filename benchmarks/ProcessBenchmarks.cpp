// The processor called directly, against the floor loop, and the costs around it.
#include "BenchmarkSignal.h"
#include "VaskelEditor.h"
#include "VaskelProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr int signalLength = 1 << 16;

    void reportFrames (benchmark::State& state, int framesPerIteration)
    {
        const auto frames = (double) state.iterations() * framesPerIteration;
        state.counters["frames_per_second"] = benchmark::Counter (frames, benchmark::Counter::kIsRate);
        state.counters["ns_per_frame"] = benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void BM_Direct (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (0);
        const auto left = benchmarkSignal (signalLength, 0), right = benchmarkSignal (signalLength, 1);

        VaskelProcessor processor;
        processor.prepareToPlay (48000.0, blockSize);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        int position = 0;

        for (auto _ : state)
        {
            block.copyFrom (0, 0, left.data() + position, blockSize);
            block.copyFrom (1, 0, right.data() + position, blockSize);
            processor.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            position = (position + blockSize) % (signalLength - 4096);
        }

        reportFrames (state, blockSize);
    }

    void BM_Floor (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (0);
        const auto left = benchmarkSignal (signalLength, 0), right = benchmarkSignal (signalLength, 1);
        juce::AudioBuffer<float> block (2, blockSize);
        float phase = 0.0f;
        int position = 0;

        for (auto _ : state)
        {
            block.copyFrom (0, 0, left.data() + position, blockSize);
            block.copyFrom (1, 0, right.data() + position, blockSize);
            phase = floorLoop (block.getReadPointer (0), block.getReadPointer (1), block.getWritePointer (0), block.getWritePointer (1), blockSize, phase);
            if (phase > 6.2831855f)
                phase -= 6.2831855f;
            benchmark::DoNotOptimize (block.getReadPointer (0));
            position = (position + blockSize) % (signalLength - 4096);
        }

        reportFrames (state, blockSize);
    }

    void BM_PrepareFirstTime (benchmark::State& state)
    {
        for (auto _ : state)
        {
            VaskelProcessor processor;
            processor.prepareToPlay (48000.0, 512);
            benchmark::DoNotOptimize (processor.getDelayBuffer().getReadPointer (0));
        }
    }

    void BM_PrepareAgainAtTheSameRate (benchmark::State& state)
    {
        VaskelProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            // Dirty the memory so that the clear has real work to do.
            state.PauseTiming();
            block.clear();
            block.setSample (0, 0, 1.0f);
            processor.processBlock (block, midi);
            state.ResumeTiming();

            processor.prepareToPlay (48000.0, 512);
        }
    }

    void BM_PaintEditor (benchmark::State& state)
    {
        const auto width = (int) state.range (0), height = (int) state.range (1);
        VaskelProcessor processor;
        VaskelEditor editor (processor);
        editor.setSize (width, height);
        juce::Image image (juce::Image::ARGB, width, height, true);

        for (auto _ : state)
        {
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true);
        }
    }
}

BENCHMARK (BM_Floor)->ArgName ("block")->Arg (1)->Arg (16)->Arg (64)->Arg (256)->Arg (1024)->Arg (4096);
BENCHMARK (BM_Direct)->ArgName ("block")->Arg (1)->Arg (16)->Arg (64)->Arg (256)->Arg (1024)->Arg (4096);
BENCHMARK (BM_PrepareFirstTime)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PrepareAgainAtTheSameRate)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PaintEditor)->Args ({ 650, 380 })->Args ({ 1100, 600 })->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
