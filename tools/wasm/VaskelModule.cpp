// The web page's engine: the plug-in's own chain over a state held here, as a
// standalone WebAssembly module (C exports, no imports, no framework).
#include "Chain.h"
#include "DemoSignal.h"

#include <cstdlib>

#define VASKEL_EXPORT(name) extern "C" __attribute__ ((export_name (#name)))

namespace
{
    using namespace vaskel;

    /** Frames per call: each channel's buffer holds this many. */
    constexpr int maxFrames = 4096;

    constexpr std::array<float, numSettings> defaultSettings()
    {
        std::array<float, numSettings> values {};

        for (size_t k = 0; k < numSettings; ++k)
            values[k] = settingTable[k].initial;

        return values;
    }

    /** What the page writes. A call runs to its end before the page can write
        again, so the chain's atomics take these values as a call begins. */
    std::array<float, numSettings> settingValues = defaultSettings();
    std::array<std::atomic<float>, numSettings> settings {};

    /** The engine's state, as the processor keeps it. Everything here is
        constant-initialised: a module without an entry point runs no
        constructors. */
    float* memory = nullptr; // the left channel's cells, then the right's
    int length = 0;
    double sampleRate = 44100.0;
    bool echoNearWrite = true;
    float phaseLfoPhase = 0.0f;
    float flangeLfoPhase = 0.0f;
    int writePos = 0;
    chain::ChunkScratch scratch {};
    float channels[2][maxFrames] {};

    float* demoSamples = nullptr; // the left channel, then the right
    int demoFrames = 0;

    const SettingInfo* row (int i) { return i >= 0 && i < numSettings ? &settingTable[static_cast<size_t> (i)] : nullptr; }
}

VASKEL_EXPORT (vaskel_setting_count)
int settingCount() { return numSettings; }
VASKEL_EXPORT (vaskel_setting_name)
const char* settingName (int i) { return row (i) != nullptr ? row (i)->name : nullptr; }
VASKEL_EXPORT (vaskel_setting_caption)
const char* settingCaption (int i) { return row (i) != nullptr ? row (i)->caption : nullptr; }
VASKEL_EXPORT (vaskel_setting_minimum)
float settingMinimum (int i) { return row (i) != nullptr ? row (i)->minimum : 0.0f; }
VASKEL_EXPORT (vaskel_setting_maximum)
float settingMaximum (int i) { return row (i) != nullptr ? row (i)->maximum : 0.0f; }
VASKEL_EXPORT (vaskel_setting_step)
float settingStep (int i) { return row (i) != nullptr ? row (i)->step : 0.0f; }
VASKEL_EXPORT (vaskel_setting_default)
float settingDefault (int i) { return row (i) != nullptr ? row (i)->initial : 0.0f; }
VASKEL_EXPORT (vaskel_settings)
float* settingsToWrite() { return settingValues.data(); }
VASKEL_EXPORT (vaskel_max_frames)
int maximumFrames() { return maxFrames; }
VASKEL_EXPORT (vaskel_channel)
float* channel (int c) { return c == 0 || c == 1 ? channels[c] : nullptr; }

VASKEL_EXPORT (vaskel_lowest_rate)
double lowestRate() { return chain::lowestSampleRate; }
VASKEL_EXPORT (vaskel_highest_rate)
double highestRate() { return chain::highestSampleRate; }

VASKEL_EXPORT (vaskel_prepare)
int prepare (double rate)
{
    // As the processor prepares: unprepared until the memory is there.
    length = 0;
    writePos = 0;
    phaseLfoPhase = 0.0f;
    flangeLfoPhase = 0.0f;
    std::free (memory);
    memory = nullptr;

    const auto cells = chain::memoryLength (rate);

    if (! chain::isAudioRate (rate) || cells == 0)
        return 1;

    memory = static_cast<float*> (std::calloc (2 * static_cast<size_t> (cells), sizeof (float)));

    if (memory == nullptr)
        return 2;

    sampleRate = rate;
    length = cells;
    echoNearWrite = chain::echoMayMeetWrites (rate, cells);
    return 0;
}

VASKEL_EXPORT (vaskel_process)
void process (int numChannels, int numFrames)
{
    if (length < 2 || numChannels < 1 || numChannels > 2 || numFrames < 1 || numFrames > maxFrames)
        return;

    chain::SettingSources sources;

    for (size_t k = 0; k < numSettings; ++k)
    {
        settings[k].store (settingValues[k], std::memory_order_relaxed);
        sources[k] = &settings[k];
    }

    const chain::Engine engine { sources, memory, memory + length, length, sampleRate, echoNearWrite, phaseLfoPhase, flangeLfoPhase, writePos, scratch };
    chain::runBlock (engine, channels[0], channels[numChannels - 1], numFrames);
}

VASKEL_EXPORT (vaskel_demo)
int makeDemo (double rate)
{
    std::free (demoSamples);
    demoSamples = nullptr;
    demoFrames = 0;

    if (! chain::isAudioRate (rate))
        return 0;

    const auto frames = demo::frames (rate);
    demoSamples = static_cast<float*> (std::malloc (2 * static_cast<size_t> (frames) * sizeof (float)));

    if (demoSamples == nullptr)
        return 0;

    demo::make (rate, demoSamples, demoSamples + frames);
    demoFrames = frames;
    return frames;
}

VASKEL_EXPORT (vaskel_demo_channel)
float* demoChannel (int c) { return demoSamples != nullptr && (c == 0 || c == 1) ? demoSamples + c * demoFrames : nullptr; }
