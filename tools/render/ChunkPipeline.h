#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

/** Reads, runs and writes a stream of audio in chunks, reading and writing
    each on a thread of its own so that decoding and encoding overlap with the
    effect. A fixed set of chunks goes round between the three, so the memory
    held is the same whatever the length of the stream. */
struct ChunkPipeline
{
    /** Fills the start of a chunk; returns how many frames (0 at the end). */
    std::function<int (juce::AudioBuffer<float>&)> read;

    /** Runs on the calling thread, in the order read. */
    std::function<void (juce::AudioBuffer<float>&, int frames)> process;

    /** Takes the chunks in the order read. */
    std::function<void (const juce::AudioBuffer<float>&, int frames)> write;

    /** Returns when every chunk has been written; the first exception any step
        threw stops all three and is thrown again here. */
    void run (int channels, int chunkFrames) const;
};
