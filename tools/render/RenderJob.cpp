/*
 * Checks the numbers a render is given and stores them, refusing a bad one with a message that
 * names the option and quotes the text as given.
 */
#include "RenderJob.h"

#include "Failure.h"

void RenderJob::takeTail (const juce::String& name, double seconds, const juce::String& text)
{
    // Put as a negated range so that NaN, which fails both comparisons, is refused too.
    if (! (seconds >= 0.0 && seconds <= longestTailSeconds))
        throw cli::Failure::usage (name + " must lie between 0 and " + juce::String (longestTailSeconds, 0) + " seconds, not " + text);

    tailSeconds = seconds;
}

void RenderJob::takeBlockSize (const juce::String& name, double frames, const juce::String& text)
{
    cli::takeWholeNumber (name, frames, text, 1, largestBlockSize, blockSize);
}

void RenderJob::takeBits (const juce::String& name, double value, const juce::String& text)
{
    // Exact comparison, so 16.5 is refused instead of being cut to 16 below.
    if (! juce::exactlyEqual (value, 16.0) && ! juce::exactlyEqual (value, 24.0))
        throw cli::Failure::usage (name + " must be 16 or 24 (32-bit float is the default), not " + text);

    bits = static_cast<int> (value);
}

void RenderJob::takeJobs (const juce::String& name, double value, const juce::String& text)
{
    cli::takeWholeNumber (name, value, text, 1, mostJobs, jobs);
}
