#pragma once

#include "Settings.h"

#include <array>
#include <atomic>

/** The chain over a block, apart from any framework: whoever owns an engine's
    state (the plug-in's processor, the WebAssembly module) hands the passes a
    view of it. */
namespace vaskel::chain
{
    /** No delay memory cell ever holds more than this in magnitude. A stable
        signal never comes near it; a runaway feedback loop stops here instead of
        overflowing, so the echo recovers once the feedback is turned down. */
    inline constexpr float memoryBound = 1.0e6f;

    /** The rates the programs and the web page run the chain at: from 1 kHz,
        below telephony's 8 kHz with room for test signals, to 768 kHz, the
        highest that interfaces and files offer. A rate outside comes from a
        damaged header, and would size the tail and the delay memory by it
        (1.7 GHz makes gigabytes of tail). */
    inline constexpr double lowestSampleRate = 1000.0;
    inline constexpr double highestSampleRate = 768000.0;

    constexpr bool isAudioRate (double rate) noexcept { return rate >= lowestSampleRate && rate <= highestSampleRate; }

    /** Frames per pass. Fixed, so processing never allocates whatever the block
        size; a multiple of the four frames the passes take at once. */
    inline constexpr int chunkSize = 256;

    /** Each setting's atomic, in knob order, read afresh at every frame. */
    using SettingSources = std::array<const std::atomic<float>*, numSettings>;

    /** One chunk's worth of what each pass hands to the next, one array per
        quantity and frame. */
    struct ChunkScratch
    {
        float settings[numSettings][chunkSize]; // as read at each frame, inside its range
        float phaseSine[chunkSize];
        float flangeSine[chunkSize];
        float phaseGain[chunkSize]; // the PHASE stage's blend q
        int writeCell[chunkSize];
        int flangerTap[chunkSize];
        int echoTap[chunkSize];
        bool hazard[chunkSize / 4];      // the delay lines take these four frames one by one
        bool echoInOrder[chunkSize / 4]; // these four echo taps are consecutive cells

        const float* values (Setting s) const noexcept { return settings[static_cast<size_t> (s)]; }
    };

    /** An engine's state as the passes see it: what they read, and, by
        reference, what they carry from block to block. */
    struct Engine
    {
        const SettingSources& settings;
        float* memoryL;
        float* memoryR;
        int length;
        double sampleRate;
        bool echoNearWrite; // an echo tap may fall among the four cells being written
        float& phaseLfoPhase;
        float& flangeLfoPhase;
        int& writePos;
        ChunkScratch& scratch;
    };

    /** The two-second memory's length at this rate, or 0 where the rate gives
        none that the indices can address. */
    int memoryLength (double sampleRate) noexcept;

    /** Whether, at this rate, an echo tap inside the knob's range may land among
        the cells of the four frames the delay lines take at once. */
    bool echoMayMeetWrites (double sampleRate, int length) noexcept;

    /** Runs the chain in place over a block of a prepared engine (a memory of at
        least two cells); for a one-channel block left and right are the same
        channel, which is then soft-clipped once. */
    void runBlock (const Engine& engine, float* left, float* right, int numSamples) noexcept;
}
