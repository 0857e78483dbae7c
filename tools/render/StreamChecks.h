#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What a file's own structure says about its audio, checked before a reader
    is trusted with it: the lengths a compressed file states against the audio
    it holds (WAV and AIFF chunks: UncompressedAudio.h). Decoders fill
    whatever a stated length promises beyond the real end with silence, so a
    damaged length would otherwise be read, and written, for hours. Problems
    are given in words that end before the file's name. */
namespace reason
{
    inline const juce::String truncated = "the input is truncated";
    inline const juce::String holdsMore = "the input is damaged (it holds more audio than it states)";
}

//==============================================================================
/** The most samples FLAC frames in this many bytes can hold: no frame is
    shorter than 10 bytes or holds more than 65,535. */
juce::int64 mostFlacSamples (juce::int64 audioBytes);

/** Whether two bytes are the sync code a FLAC frame starts with. */
bool startsFlacFrame (const juce::uint8* bytes);

//==============================================================================
/** An Ogg Vorbis stream's pages and packets, read by libogg, which passes
    only pages that match their checksum, and sized by libvorbis. */
struct OggStream
{
    /** Why the pages cannot be trusted; empty when each is whole, in order,
        and the last marks the end. */
    juce::String problem;

    /** The position the last page states: the stream's length in samples
        (after the first page's offset, which encoders leave at 0). */
    juce::int64 statedLength = 0;

    /** The fewest and most samples the stream's packets decode to, as its
        first and last positions may trim them. A stated length outside them
        leaves audio out, or makes it up. */
    juce::int64 leastSamples = 0, mostSamples = 0;
};

/** None when the file does not start with an Ogg page, or its stream is not
    Vorbis. */
std::optional<OggStream> inspectOgg (const juce::File& file);
