#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

/** What a compressed file's own structure says about its audio, read before
    the decoder is trusted with it. Decoders fill whatever a file's stated
    length promises beyond its real end with silence, so a damaged length
    would otherwise be read, and written, for hours. */

/** A FLAC stream: its stated length and checksum, and where its frames
    really end. */
struct FlacStream
{
    /** The stream information's total, all 36 bits of it; 0 means unknown. */
    juce::int64 statedLength = 0;

    /** The MD5 of the samples; none where the encoder left it unset. */
    std::optional<std::array<juce::uint8, 16>> checksum;

    /** The sample after the last frame: where the file's last frame, found by
        its header and checked by both its checksums, starts plus its block
        size. None when no whole frame ends the file. */
    std::optional<juce::int64> framesEnd;
};

/** None when the file does not start as a FLAC stream does. */
std::optional<FlacStream> inspectFlac (const juce::File& file);

/** An Ogg stream, read a page at a time. */
struct OggStream
{
    enum class Pages
    {
        whole,
        cutShort,
        damaged
    };

    /** Every page complete and matching its checksum, the last one marked as
        the end of the stream. */
    Pages pages = Pages::whole;

    /** The most samples the stream can decode to: the position the last but
        one page reached, plus what the packets ending on the last page can
        add at the largest block size, and no more than all its packets can
        give. A last page that states more was damaged. */
    juce::int64 mostSamples = 0;

    /** The position the last page states: the stream's length in samples
        (after the first page's offset, which encoders leave at 0). */
    juce::int64 statedLength = 0;
};

/** None when the file does not start with an Ogg page. */
std::optional<OggStream> inspectOgg (const juce::File& file);

/** Whether every chunk of a RIFF (WAV) or FORM (AIFF) file lies inside the
    file, and an AIFF file's lists of markers and comments inside their
    chunks. The framework's readers take a chunk's stated size on trust and
    set memory aside for it, and read as many markers as a list counts: a few
    bytes could ask for gigabytes, or for seconds of work. True for files of
    other kinds, and for the chunk an RF64 file sizes elsewhere. */
bool chunksFitInFile (const juce::File& file);
