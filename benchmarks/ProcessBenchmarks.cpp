// The processor called directly, against the floor loop, and the costs around it.
#include "BenchmarkSignal.h"
#include "VaskelEditor.h"
#include "VaskelProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    // Setup stays outside the timed loop. The copy that refills the block is inside it, as it is
    // in BM_Floor, so the difference between the two is the processor's own cost.
    void BM_Direct (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (0);
        VaskelProcessor processor;
        processor.prepareToPlay (48000.0, blockSize);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        runBenchmarkBlocks (state, block, blockSize, [&]
                            { processor.processBlock (block, midi); });
    }

    void BM_Floor (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (0);
        juce::AudioBuffer<float> block (2, blockSize);
        float phase = 0.0f;

        runBenchmarkBlocks (state, block, blockSize, [&]
                            {
            // Runs in place, input and output being the same channel, which works because each
            // frame is read before it is overwritten.
            phase = floorLoop (block.getReadPointer (0), block.getReadPointer (1), block.getWritePointer (0), block.getWritePointer (1), blockSize, phase);
            if (phase > 6.2831855f)
                phase -= 6.2831855f; });
    }

    // A new processor for every iteration, so the time covers its construction and destruction as
    // well as the first prepareToPlay.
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
        // Prepared once before timing starts, so each timed call meets a processor already set up
        // for this rate and block size.
        VaskelProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            // Dirty the memory so that the clear has real work to do.
            state.PauseTiming();
            // processBlock leaves its output in the block, so it is reset to the same single
            // impulse each time.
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

        // The image is allocated once and painted over, while the Graphics context is built anew
        // inside the timing.
        for (auto _ : state)
        {
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true);
        }
    }
}

// Sizes must not exceed 4096: runBenchmarkBlocks keeps the read position below 65536 - 4096 =
// 61440, so a 4096-frame copy from 61439 ends at 65535, still inside the signal.
BENCHMARK (BM_Floor)->ArgName ("block")->Arg (1)->Arg (16)->Arg (64)->Arg (256)->Arg (1024)->Arg (4096);
BENCHMARK (BM_Direct)->ArgName ("block")->Arg (1)->Arg (16)->Arg (64)->Arg (256)->Arg (1024)->Arg (4096);
BENCHMARK (BM_PrepareFirstTime)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PrepareAgainAtTheSameRate)->Unit (benchmark::kMicrosecond);
// Each pair arrives as range (0) and range (1), the width and the height.
BENCHMARK (BM_PaintEditor)
    ->Args ({ VaskelEditor::defaultWidth, VaskelEditor::defaultHeight })
    ->Args ({ VaskelEditor::maximumWidth, VaskelEditor::maximumHeight })
    ->Unit (benchmark::kMicrosecond);
