#include "RenderJob.h"

#include <charconv>

namespace
{
    /** A rate as the shortest decimal that reads back as it: 44100, 44100.5,
        1706630980, 1e+300. */
    juce::String rateText (double rate)
    {
        char text[32];
        const auto end = std::to_chars (text, text + sizeof (text), rate).ptr;
        return juce::String (text, static_cast<size_t> (end - text));
    }
}

cli::Refusal RenderJob::takeTail (double seconds, const juce::String& text)
{
    if (! (seconds >= 0.0 && seconds <= longestTailSeconds))
        return "--tail must lie between 0 and " + juce::String (longestTailSeconds, 0) + " seconds, not " + text;

    tailSeconds = seconds;
    return std::nullopt;
}

cli::Refusal RenderJob::takeBlockSize (double frames, const juce::String& text)
{
    return cli::takeWholeNumber ("--block", frames, text, 1, largestBlockSize, blockSize);
}

cli::Refusal RenderJob::takeBits (double value, const juce::String& text)
{
    if (! juce::exactlyEqual (value, 16.0) && ! juce::exactlyEqual (value, 24.0))
        return "--bits must be 16 or 24 (32-bit float is the default), not " + text;

    bits = static_cast<int> (value);
    return std::nullopt;
}

cli::Refusal RenderJob::checkSampleRate (double rate)
{
    using namespace vaskel::chain;

    if (isAudioRate (rate))
        return std::nullopt;

    return "unsupported sample rate " + rateText (rate) + " Hz (" + rateText (lowestSampleRate) + " to " + rateText (highestSampleRate) + " Hz)";
}
