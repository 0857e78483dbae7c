#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/stream_decoder.h>

#include <memory>
#include <vector>

/** A FLAC file decoded by libFLAC from start to end, a frame at a time. The
    library checks each frame and the checksum of the whole; a frame it finds
    damaged, or a stream that ends before the length it states or goes on
    after it, is reported rather than read as silence. Samples come
    left-justified in 32 bits, as the framework's readers give them. */
class FlacReader final : public juce::AudioFormatReader
{
public:
    /** None when the file does not start as a FLAC stream does. */
    static std::unique_ptr<FlacReader> open (const juce::File& file);

    /** Why the stream cannot be read; empty while nothing is wrong. Set on
        opening, by a read that fails, and by finish(). */
    const juce::String& problem() const { return fault; }

    /** Reads on from where the last read ended. */
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples) override;

    /** Once every sample the stream states has been read: checks that it
        holds no more, and its checksum. */
    void finish();

private:
    explicit FlacReader (const juce::File& file);

    bool start();
    bool processed (bool result);
    bool decodeFrame();
    bool fail (const juce::String& why);

    static FLAC__StreamDecoderWriteStatus written (const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const buffer[], void* reader);
    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata*, void* reader);
    static void failed (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* reader);

    struct Deleter
    {
        void operator() (FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete (d); }
    };

    juce::File file;
    std::unique_ptr<FLAC__StreamDecoder, Deleter> decoder;
    juce::String fault;

    /** The last frame decoded, and how much of it has been read. */
    std::vector<std::vector<int>> frame;
    size_t largestFrame = 0;
    int frameSize = 0, frameRead = 0;
    juce::int64 position = 0;

    /** A stream that does not state its length is measured first. */
    bool measuring = false;
    juce::int64 measured = 0;

    /** Memory a callback could not have. */
    bool outOfMemory = false;
};
