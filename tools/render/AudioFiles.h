#pragma once

#include "Md5.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>

/** A file that cannot be read or written, with the one line that says why and
    names it. */
struct AudioFileError
{
    juce::String message;
};

//==============================================================================
/** A mono or stereo WAV, AIFF, FLAC or Ogg Vorbis file, recognised by its
    content whatever its name, read from start to end a block at a time. A file
    cut short or damaged is refused rather than read with a gap of silence:
    what its header can tell is checked on opening, a FLAC file's checksum of
    its audio once all of it has been read. */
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
    void addToChecksum (const int* const* channels, int frames);

    juce::File file;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 position = 0;
    std::optional<std::array<juce::uint8, 16>> storedChecksum;
    Md5 checksum;
    std::vector<juce::uint8> checksumBytes;
};

//==============================================================================
/** Writes FLAC when the name ends in .flac (24 bits unless 16 are asked for),
    else WAV (32-bit float unless 16 or 24 bits are asked for), under a hidden
    temporary name beside it; only commit() moves it into place, so a failure
    never leaves a partial file. */
class AudioFileWriter final
{
public:
    AudioFileWriter (const juce::File& file, double sampleRate, int channels, int bits);
    ~AudioFileWriter();

    void write (const juce::AudioBuffer<float>& audio, int frames);
    void commit();

private:
    juce::File file, temporary;
    bool flac;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

/** Writes a file under a hidden temporary name beside it and moves it into
    place only once complete, so a failure never leaves a partial file. */
void writeCompleteFile (const juce::File& file, const std::function<void (std::unique_ptr<juce::FileOutputStream>)>& write);
