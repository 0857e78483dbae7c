#pragma once

#include <cstddef>
#include <optional>
#include <string>

/** Where two runs of samples first differ and by how much, for a failure
    message; nothing when they are equal sample for sample. Sound is compared
    exactly: the chain gives the same bits on every build. */
inline std::optional<std::string> firstDifference (const float* actual, const float* expected, size_t frames)
{
    for (size_t i = 0; i < frames; ++i)
        if (actual[i] != expected[i])
            return "frame " + std::to_string (i) + ": " + std::to_string (actual[i]) + " where the reference has " + std::to_string (expected[i]) + " (a difference of " + std::to_string (actual[i] - expected[i]) + ")";

    return std::nullopt;
}
