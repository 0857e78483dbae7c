#pragma once

#include "support/ReferenceChain.h"

#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Sound is compared exactly, bit for bit: the chain gives the same bits on
// every build of one architecture. Each helper says where two runs of samples
// first differ and by how much, for a failure message, or nothing when they
// are equal; tests write EXPECT_EQ (firstDifference (actual, expected), std::nullopt).

inline std::optional<std::string> firstDifference (const float* actual, const float* expected, size_t frames)
{
    for (size_t i = 0; i < frames; ++i)
    {
        if (std::memcmp (actual + i, expected + i, sizeof (float)) != 0)
        {
            std::ostringstream said;
            said.precision (9);
            said << "frame " << i << ": " << actual[i] << " where the reference has " << expected[i]
                 << " (a difference of " << actual[i] - expected[i] << ")";
            return said.str();
        }
    }

    return std::nullopt;
}

inline std::optional<std::string> firstDifference (const std::vector<float>& actual, const std::vector<float>& expected)
{
    if (actual.size() != expected.size())
        return std::to_string (actual.size()) + " frames where the reference has " + std::to_string (expected.size());

    return firstDifference (actual.data(), expected.data(), actual.size());
}

inline std::optional<std::string> firstDifference (const Stereo& actual, const Stereo& expected)
{
    if (auto left = firstDifference (actual.left, expected.left))
        return "left, " + *left;

    if (auto right = firstDifference (actual.right, expected.right))
        return "right, " + *right;

    return std::nullopt;
}

/** A buffer of channels, as a host hands it over: every channel, in order. */
template <typename Buffer>
auto firstDifference (const Buffer& actual, const Buffer& expected) -> decltype (actual.getReadPointer (0), std::optional<std::string>())
{
    if (actual.getNumChannels() != expected.getNumChannels() || actual.getNumSamples() != expected.getNumSamples())
        return std::to_string (actual.getNumChannels()) + " channels of " + std::to_string (actual.getNumSamples()) + " frames where the reference has " + std::to_string (expected.getNumChannels()) + " of " + std::to_string (expected.getNumSamples());

    for (int c = 0; c < expected.getNumChannels(); ++c)
        if (auto difference = firstDifference (actual.getReadPointer (c), expected.getReadPointer (c), (size_t) expected.getNumSamples()))
            return "channel " + std::to_string (c) + ", " + *difference;

    return std::nullopt;
}
