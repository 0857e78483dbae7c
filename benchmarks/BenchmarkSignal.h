#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

/** The same stereo material for every case: a sine pair with a little noise. */
inline std::vector<float> benchmarkSignal (int numSamples, int channel)
{
    std::vector<float> s ((size_t) numSamples);
    unsigned state = 12345u + (unsigned) channel;

    for (int i = 0; i < numSamples; ++i)
    {
        state = state * 1664525u + 1013904223u;
        s[(size_t) i] = 0.5f * std::sin (0.01f * (float) i * (float) (channel + 1)) + 0.05f * ((float) (state >> 9) / 4194304.0f - 1.0f);
    }

    return s;
}

/** The floor loop: exactly the chain's four maths-library calls per stereo
    frame (two sines, two hyperbolic tangents), in a plain loop. */
inline float floorLoop (const float* inL, const float* inR, float* outL, float* outR, int numSamples, float phase)
{
    for (int i = 0; i < numSamples; ++i)
    {
        phase += 0.025f;
        const auto s1 = sinf (phase);
        const auto s2 = sinf (phase * 0.6f);
        outL[i] = tanhf ((inL[i] * s1) * 0.85f);
        outR[i] = tanhf ((inR[i] * s2) * 0.85f);
    }

    return phase;
}

/** Runs process on consecutive blocks of the benchmark signal for as long as
    the benchmark asks, and reports ns per frame and frames per second. */
template <typename Block, typename Process>
void runBenchmarkBlocks (benchmark::State& state, Block& block, int blockSize, Process&& process)
{
    constexpr int signalLength = 1 << 16;
    const auto left = benchmarkSignal (signalLength, 0), right = benchmarkSignal (signalLength, 1);
    int position = 0;

    for (auto _ : state)
    {
        block.copyFrom (0, 0, left.data() + position, blockSize);
        block.copyFrom (1, 0, right.data() + position, blockSize);
        process();
        benchmark::DoNotOptimize (block.getReadPointer (0));
        position = (position + blockSize) % (signalLength - 4096);
    }

    const auto frames = (double) state.iterations() * blockSize;
    state.counters["frames_per_second"] = benchmark::Counter (frames, benchmark::Counter::kIsRate);
    state.counters["ns_per_frame"] = benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
