#pragma once

#include "StreamChecks.h"

/** A WAV or AIFF file as its format's reader should see it: the one chunk
    that describes its audio, checked, then the audio where the file has it,
    and none of its other chunks, which the framework would parse on trust. */
struct UncompressedAudio
{
    /** Why the file is refused; empty when it is not. */
    juce::String problem;

    /** None when the file lacks what its format's reader needs. */
    std::unique_ptr<juce::InputStream> stream;
};

/** None when the file is neither a RIFF (WAV) nor a FORM (AIFF) file. */
std::optional<UncompressedAudio> viewUncompressedAudio (const juce::File& file);
