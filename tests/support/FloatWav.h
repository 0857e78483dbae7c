#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

/** The channels of a 32-bit float WAV file (plain or extensible), read
    byte by byte so that what a host wrote is seen as it wrote it; nothing when
    the file is not one. */
inline std::optional<std::vector<std::vector<float>>> readFloatWav (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    const auto u16 = [&] (size_t at)
    { std::uint16_t v; std::memcpy (&v, bytes.data() + at, 2); return v; };
    const auto u32 = [&] (size_t at)
    { std::uint32_t v; std::memcpy (&v, bytes.data() + at, 4); return v; };

    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;

    size_t channels = 0;

    for (size_t at = 12; at + 8 <= bytes.size(); at += 8 + ((u32 (at + 4) + 1) & ~1u))
    {
        const auto size = u32 (at + 4);

        if (std::memcmp (bytes.data() + at, "fmt ", 4) == 0 && at + 24 <= bytes.size())
        {
            // An extensible format names its sample format in its sub-format.
            const auto extensible = u16 (at + 8) == 0xFFFE && size >= 40 && at + 48 <= bytes.size();
            const auto code = extensible ? u16 (at + 32) : u16 (at + 8);
            channels = code == 3 && u16 (at + 22) == 32 ? u16 (at + 10) : 0;
        }

        if (std::memcmp (bytes.data() + at, "data", 4) == 0 && channels > 0 && at + 8 + size <= bytes.size())
        {
            std::vector<std::vector<float>> audio (channels);
            const auto frameBytes = 4 * channels;

            for (size_t i = 0; i + frameBytes <= size; i += frameBytes)
            {
                for (size_t c = 0; c < channels; ++c)
                {
                    float sample;
                    std::memcpy (&sample, bytes.data() + at + 8 + i + 4 * c, 4);
                    audio[c].push_back (sample);
                }
            }

            return audio;
        }
    }

    return std::nullopt;
}
