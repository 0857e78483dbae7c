#include "DemoSignal.h"

#include <cmath>

juce::AudioBuffer<float> makeDemoSignal (double rate)
{
    const auto length = static_cast<int> (rate * 6.0);
    juce::AudioBuffer<float> demo (2, length);
    demo.clear();
    const double notes[] = { 220.0, 277.18, 329.63, 440.0, 329.63, 277.18, 246.94, 196.0 };

    for (int n = 0; n < 8; ++n)
    {
        const auto start = static_cast<int> (rate * 0.6 * n);
        const auto pan = n % 2 == 0 ? 0.7f : 0.3f;

        for (int i = 0; start + i < length && i < static_cast<int> (rate * 1.5); ++i)
        {
            const auto t = i / rate;
            const auto envelope = std::exp (-4.0 * t);
            const auto tone = std::sin (juce::MathConstants<double>::twoPi * notes[n] * t) + 0.4 * std::sin (juce::MathConstants<double>::twoPi * 2.0 * notes[n] * t) * std::exp (-8.0 * t);
            const auto sample = static_cast<float> (0.35 * envelope * tone);
            demo.addSample (0, start + i, sample * (1.0f - pan));
            demo.addSample (1, start + i, sample * pan);
        }
    }

    juce::Random noise (42);

    for (int beat = 0; beat < 24; ++beat)
    {
        const auto start = static_cast<int> (rate * 0.25 * beat);
        const auto accent = beat % 4 == 0 ? 0.6f : 0.25f;

        for (int i = 0; start + i < length && i < static_cast<int> (rate * 0.03); ++i)
        {
            const auto click = accent * std::exp (-static_cast<float> (i) / static_cast<float> (rate * 0.004)) * (noise.nextFloat() * 2.0f - 1.0f);
            demo.addSample (0, start + i, click);
            demo.addSample (1, start + i, click);
        }
    }

    return demo;
}
