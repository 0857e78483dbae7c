// reference.wasm: the tests' own plain transcription of the chain, with the
// web module's calls, for the Node test to hold vaskel.wasm to.
// The module links no C++ library: the containers' failures trap, and new
// takes its memory from the C library's malloc.
#define _LIBCPP_VERBOSE_ABORT(...) __builtin_trap()

#include "ReferenceChain.h"

#include <cstdlib>

#define VASKEL_EXPORT(name) extern "C" __attribute__ ((export_name (#name)))

// A failed allocation ends the test's run.
void* operator new (std::size_t size)
{
    if (auto* p = std::malloc (size))
        return p;

    __builtin_trap();
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }

namespace
{
    constexpr int maxFrames = 4096;
    float settings[7];
    float channels[2][maxFrames];
    ReferenceChain* chain = nullptr;
}

VASKEL_EXPORT (vaskel_settings)
float* settingsToWrite() { return settings; }
VASKEL_EXPORT (vaskel_max_frames)
int maximumFrames() { return maxFrames; }
VASKEL_EXPORT (vaskel_channel)
float* channel (int c) { return channels[c]; }

VASKEL_EXPORT (vaskel_prepare)
int prepare (double rate)
{
    delete chain;
    chain = new ReferenceChain;
    chain->prepare (rate);
    return 0;
}

VASKEL_EXPORT (vaskel_process)
void process (int numChannels, int numFrames)
{
    chain->settings = { settings[0], settings[1], settings[2], settings[3], settings[4], settings[5], settings[6] };

    if (numChannels == 2)
    {
        chain->process (channels[0], channels[1], numFrames);
        return;
    }

    // One channel runs as both sides and keeps the right-hand result, as the
    // processor does; the second buffer holds the left side's copy.
    for (int i = 0; i < numFrames; ++i)
        channels[1][i] = channels[0][i];

    chain->process (channels[1], channels[0], numFrames);
}
