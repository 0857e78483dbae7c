#pragma once

#include "Chain.h"
#include "SettingOptions.h"

/** What a render is asked to do, however it is asked: built by the command
    line and by the Python module, each value through the same check. */
struct RenderJob
{
    // The defaults, which the help text and the Python module read from here.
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

    /** Each value checked and stored, or refused (cli::Failure, exit status
        2) with a message that names it as the caller does: its option on the
        command line, its keyword in Python. text is the value as given. */
    void takeTail (const juce::String& name, double seconds, const juce::String& text);
    void takeBlockSize (const juce::String& name, double frames, const juce::String& text);
    void takeBits (const juce::String& name, double value, const juce::String& text);
    void takeJobs (const juce::String& name, double value, const juce::String& text);
};
