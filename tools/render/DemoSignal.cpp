/*
 * Builds a fixed six-second stereo test signal at any sample rate: eight decaying notes panned to
 * alternate sides, with short noise clicks over them in the middle. Both layers are added into
 * buffers cleared first, and the noise starts from a fixed seed, so the same rate gives the same
 * samples each time.
 */
#include "DemoSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vaskel::demo
{
    namespace
    {
        /** The framework's random number generator (juce::Random), which made
            the clicks' noise when the demo was first written: the same 48-bit
            linear congruential sequence, so the demo keeps its samples. */
        class Noise final
        {
        public:
            explicit Noise (std::int64_t seedValue) noexcept
                : seed (seedValue)
            {}

            /** A value in [0, 1). */
            float nextFloat() noexcept
            {
                seed = static_cast<std::int64_t> ((static_cast<std::uint64_t> (seed) * 0x5deece66dULL + 11) & 0xffffffffffffULL);
                // The upper 32 of the 48 bits of state.
                const auto bits = static_cast<std::uint32_t> (seed >> 16);
                const auto value = static_cast<float> (bits) / (static_cast<float> (std::numeric_limits<std::uint32_t>::max()) + 1.0f);
                // Values near the top round up to 1 as floats, so they are held just below it.
                return std::min (value, 1.0f - std::numeric_limits<float>::epsilon());
            }

        private:
            std::int64_t seed;
        };

        constexpr double twoPi = 6.283185307179586;
    }

    int frames (double rate) noexcept { return static_cast<int> (rate * 6.0); }

    // Both buffers must hold at least frames (rate) samples, 264600 at 44100 Hz.
    void make (double rate, float* left, float* right) noexcept
    {
        const auto length = frames (rate);
        std::fill (left, left + length, 0.0f);
        std::fill (right, right + length, 0.0f);
        const double notes[] = { 220.0, 277.18, 329.63, 440.0, 329.63, 277.18, 246.94, 196.0 };

        for (int n = 0; n < 8; ++n)
        {
            // A note starts every 0.6 s and lasts 1.5 s, so neighbours overlap and are summed. The
            // last starts at 4.2 s and ends at 5.7 s.
            const auto start = static_cast<int> (rate * 0.6 * n);
            const auto pan = n % 2 == 0 ? 0.7f : 0.3f;

            for (int i = 0; start + i < length && i < static_cast<int> (rate * 1.5); ++i)
            {
                const auto t = i / rate;
                const auto envelope = std::exp (-4.0 * t);
                // The octave above has a decay of its own on top of the envelope's, so a note
                // starts bright and soon turns to a plain sine.
                const auto tone = std::sin (twoPi * notes[n] * t) + 0.4 * std::sin (twoPi * 2.0 * notes[n] * t) * std::exp (-8.0 * t);
                const auto sample = static_cast<float> (0.35 * envelope * tone);
                left[start + i] += sample * (1.0f - pan);
                right[start + i] += sample * pan;
            }
        }

        Noise noise (42);

        for (int beat = 0; beat < 24; ++beat)
        {
            const auto start = static_cast<int> (rate * 0.25 * beat);
            // A louder click every fourth beat, which is once a second.
            const auto accent = beat % 4 == 0 ? 0.6f : 0.25f;

            for (int i = 0; start + i < length && i < static_cast<int> (rate * 0.03); ++i)
            {
                // The noise is widened from [0, 1) to [-1, 1). By the cut at 0.03 s the decay has
                // reached exp (-7.5), about 0.0006, so the click ends without a step.
                const auto click = accent * std::exp (-static_cast<float> (i) / static_cast<float> (rate * 0.004)) * (noise.nextFloat() * 2.0f - 1.0f);
                left[start + i] += click;
                right[start + i] += click;
            }
        }
    }
}
