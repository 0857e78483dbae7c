#pragma once

#include <array>
#include <cmath>
#include <vector>

/** A plain, independent transcription of Vaskel's effect chain, written sample
    by sample in the plainest form: one sample pair at a time, every index
    wrapped with a remainder.
    The tests hold the plug-in to this. */
struct ReferenceSettings
{
    float phaseRate = 0.5f;
    float phaseDepth = 0.5f;
    float flangeRate = 0.3f;
    float flangeDepth = 0.4f;
    float delayTime = 0.3f;
    float delayFeedback = 0.4f;
    float mix = 0.5f;

    std::array<float, 7> inKnobOrder() const
    {
        return { phaseRate, phaseDepth, flangeRate, flangeDepth, delayTime, delayFeedback, mix };
    }
};

/** What the knobs write shortly after a window opens: each default on the
    knobs' 0.01 grid, counted from the knob's minimum, as a 32-bit float. */
inline const ReferenceSettings knobStartValues { 0.5f, 0.5f, 0.29999998f, 0.39999998f, 0.29999998f, 0.39999998f, 0.5f };

class ReferenceChain
{
public:
    void prepare (double rate)
    {
        sampleRate = rate;
        length = (int) (rate + rate);
        memoryL.assign ((size_t) length, 0.0f);
        memoryR.assign ((size_t) length, 0.0f);
        writePos = 0;
    }

    void release()
    {
        std::fill (memoryL.begin(), memoryL.end(), 0.0f);
        std::fill (memoryR.begin(), memoryR.end(), 0.0f);
        writePos = 0;
        phasePhase = 0.0f;
        flangePhase = 0.0f;
    }

    /** Processes one stereo sample pair in place. */
    void processSample (float& left, float& right)
    {
        const float xL = left, xR = right;
        const ReferenceSettings& s = settings;

        phasePhase += 0.05f * s.phaseRate;
        flangePhase += 0.05f * s.flangeRate;
        if (phasePhase > 6.2831855f)
            phasePhase -= 6.2831855f;
        if (flangePhase > 6.2831855f)
            flangePhase -= 6.2831855f;

        const float q = 0.5f + 0.5f * (s.phaseDepth * sinf (phasePhase));
        const float aL = xL * (1.0f - q) + 0.8f * (xL * q);
        const float aR = xR * (1.0f - q) + 0.8f * (xR * q);

        const float u = s.flangeDepth * sinf (flangePhase) + s.flangeDepth;
        const int d = (int) ((sampleRate * (double) u) * (double) 0.005f);
        const int r = (length + writePos - d - 1) % length;

        const float fL = 0.5f * aL + 0.5f * memoryL[(size_t) r];
        const float fR = 0.5f * aR + 0.5f * memoryR[(size_t) r];
        memoryL[(size_t) writePos] = fL;
        memoryR[(size_t) writePos] = fR;

        int t = (int) (sampleRate * (double) s.delayTime);
        if (! (t < length - 1))
            t = length - 1;
        const int e = (length + writePos - t) % length;

        const float g = s.delayFeedback;
        const float eL = fL * (1.0f - g) + g * memoryL[(size_t) e];
        const float eR = fR * (1.0f - g) + g * memoryR[(size_t) e];

        memoryL[(size_t) writePos] = memoryL[(size_t) writePos] + g * eL;
        memoryR[(size_t) writePos] = memoryR[(size_t) writePos] + g * eR;
        writePos = (writePos + 1) % length;

        left = xL * (1.0f - s.mix) + eL * s.mix;
        right = xR * (1.0f - s.mix) + eR * s.mix;
        left = tanhf (left * 0.85f);
        right = tanhf (right * 0.85f);
    }

    void process (float* left, float* right, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
            processSample (left[i], right[i]);
    }

    ReferenceSettings settings;
    double sampleRate = 44100.0;
    int length = 0;
    int writePos = 0;
    float phasePhase = 0.0f;
    float flangePhase = 0.0f;
    std::vector<float> memoryL, memoryR;
};

/** Deterministic test material: a few sines, a click train and noise, different
    on each side, at roughly -6 dBFS. */
inline std::vector<float> makeTestSignal (int numSamples, int channel, unsigned seed = 1)
{
    std::vector<float> signal ((size_t) numSamples);
    unsigned state = seed * 2654435761u + (unsigned) channel * 40503u + 1u;

    for (int i = 0; i < numSamples; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const float noise = (float) (state >> 8) / 16777216.0f * 2.0f - 1.0f;
        const float tone = 0.3f * sinf (0.013f * (float) i * (float) (channel + 1)) + 0.1f * sinf (0.21f * (float) i);
        const float click = (i % 9973) < 3 ? 0.4f : 0.0f;
        signal[(size_t) i] = tone + click + 0.15f * noise;
    }

    return signal;
}

/** A stereo signal as two runs of samples. */
struct Stereo
{
    std::vector<float> left, right;
};

/** The test material on both sides. */
inline Stereo makeStereoSignal (int numSamples, unsigned seed = 1)
{
    return { makeTestSignal (numSamples, 0, seed), makeTestSignal (numSamples, 1, seed) };
}
