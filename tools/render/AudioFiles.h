#pragma once

#include "Failure.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

class FlacReader;

//==============================================================================
/** A mono or stereo WAV, AIFF, FLAC or Ogg Vorbis file, recognised by its
    content whatever its name, read from start to end a block at a time. A file
    cut short or damaged is refused rather than read with a gap of silence:
    what its header can tell is checked on opening, a FLAC file's checksum of
    its audio once all of it has been read. A file that cannot be read throws
    cli::Failure, with the one line that says why and names it. */
class AudioFileReader final
{
public:
    explicit AudioFileReader (const juce::File& file);

    int getNumChannels() const { return static_cast<int> (reader->numChannels); }
    double getSampleRate() const { return reader->sampleRate; }
    juce::int64 getLength() const { return reader->lengthInSamples; }

    /** Reads the next frames, at most as many as asked, into the start of
        audio; returns how many (0 at the end). */
    int read (juce::AudioBuffer<float>& audio, int frames);

    /** Throws when the audio read differs from what the file says it holds;
        called once everything has been read. */
    void finish();

private:
    juce::File file;
    std::unique_ptr<juce::AudioFormatReader> reader;

    /** The reader, when it is libFLAC's, which says why it fails. */
    FlacReader* flac = nullptr;
    juce::int64 position = 0;
};

//==============================================================================
/** A file written under a hidden temporary name beside it, and moved into
    place only by commit(), so that a failure never leaves a partial file: the
    temporary is removed when the object goes before commit(). One writer at a
    time, in this process or another, holds a file's temporary. Failures name
    the file and give the system's reason. */
class PendingFile final
{
public:
    /** Takes over a temporary of the same name left by a render that was
        killed; throws when another writer holds it. */
    explicit PendingFile (const juce::File& file);
    ~PendingFile();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    /** A stream into the file, for a writer that owns its stream; it must go
        before this object. */
    std::unique_ptr<juce::OutputStream> makeStream();

    bool write (const void* data, size_t size);
    bool setPosition (juce::int64 position);
    juce::int64 getPosition() const { return position; }

    /** Throws the failure of the writes so far. */
    [[noreturn]] void failed() const;

    /** Puts the whole file on the disk and in place; throws on failure,
        leaving neither. */
    void commit();

private:
    /** True while the temporary's name leads to the file this object has open. */
    bool holdsTemporary() const;

    juce::File file, temporary;
    int descriptor = -1, error = 0;
    juce::int64 position = 0;
};

/** Writes FLAC when the name ends in .flac (24 bits unless 16 are asked for),
    else WAV (32-bit float unless 16 or 24 bits are asked for), as a pending
    file that only commit() puts in place. */
class AudioFileWriter final
{
public:
    AudioFileWriter (const juce::File& file, double sampleRate, int channels, int bits);

    void write (const juce::AudioBuffer<float>& audio, int frames);
    void commit();

private:
    PendingFile pending;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

/** Writes a file as a pending file: write returns false on failure. */
void writeCompleteFile (const juce::File& file, const std::function<bool (juce::OutputStream&)>& write);
