#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

/** A file that cannot be read or written, with the one line that says why and
    names it. */
struct AudioFileError
{
    juce::String message;
};

struct AudioFileContents
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
};

/** Reads a mono or stereo WAV, AIFF, FLAC or Ogg Vorbis file, recognised by
    its content whatever its name. A file cut short or damaged is refused
    rather than read with a gap of silence. */
AudioFileContents readAudioFile (const juce::File& file);

/** Writes FLAC when the name ends in .flac (24 bits unless 16 are asked for),
    else WAV (32-bit float unless 16 or 24 bits are asked for). */
void writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits);

/** Writes a file under a hidden temporary name beside it and moves it into
    place only once complete, so a failure never leaves a partial file. */
void writeCompleteFile (const juce::File& file, const std::function<void (std::unique_ptr<juce::FileOutputStream>)>& write);
