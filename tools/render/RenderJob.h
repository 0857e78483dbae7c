#pragma once

#include "Chain.h"
#include "SettingOptions.h"

/** What a render is asked to do, however it is asked: built by the command
    line and by the Python module, each value through the same check. */
struct RenderJob
{
    // The defaults, which the help text, the Python module and its stub all
    // read from here (CMake reads the two numbers' lines for the stub).
    static constexpr double defaultTailSeconds = 2.0;
    static constexpr int defaultBlockSize = 512;

    // Beyond an hour of tail the output is mostly silence; blocks past 65536
    // frames are larger than any host's.
    static constexpr double longestTailSeconds = 3600.0;
    static constexpr int largestBlockSize = 65536;

    // Each file at once takes a worker and its three threads; more workers
    // than this only divide the same disk and cores.
    static constexpr int mostJobs = 256;

    /** One input and its output, or several inputs into one folder. */
    juce::StringArray inputs;
    juce::String output, outDir, plot;
    SettingOptions settings;
    bool bypass = false, quiet = false;
    double tailSeconds = defaultTailSeconds;
    int blockSize = defaultBlockSize;
    int bits = 32;
    int jobs = 0; // files rendered at once; 0 for one per core

    /** Each value checked and stored, or refused with the message that names
        its option; text is the value as given. */
    cli::Refusal takeTail (double seconds, const juce::String& text);
    cli::Refusal takeBlockSize (double frames, const juce::String& text);
    cli::Refusal takeBits (double value, const juce::String& text);

    /** Refuses a rate audio does not use (outside vaskel::chain's audio
        rates): the message names it and the range. */
    static cli::Refusal checkSampleRate (double rate);
};
