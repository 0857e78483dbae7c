/*
 * Runs the built command-line tool as a child process and gives tests the means to judge the files
 * it leaves behind. A test typically writes a generated signal into a temporary folder, runs the
 * tool on it, reads the output back and compares that with the reference chain run in-process on
 * the same samples. The fixture's state is just that folder, so files persist between runs within
 * one test and a name used twice is overwritten.
 */
#pragma once

// vaskel-render as a user runs it: the built tool, its files and its
// messages. The fixture and helpers the render tests share.
#include "support/Blocks.h"
#include "support/ChildProgram.h"
#include "support/Compare.h"
#include "support/ProcessorSettings.h"
#include "support/ReferenceChain.h"
#include "support/TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

// The program's path comes first, then the arguments in order: { "--help" } gives a command of two
// elements.
inline std::vector<std::string> toolCommand (const juce::StringArray& args)
{
    std::vector<std::string> command { VASKEL_RENDER_PATH };

    for (const auto& arg : args)
        command.push_back (arg.toStdString());

    return command;
}

struct Result
{
    int status;
    juce::String output;
    long peakKilobytes; // the tool's peak resident memory, from the kernel
};

// The exit is awaited before the output and the peak memory are collected, so both describe the
// finished run.
inline Result runTool (const juce::StringArray& args, const ChildProgram::Options& options = {})
{
    ChildProgram tool (toolCommand (args), options);
    const auto status = tool.waitForExit (std::chrono::minutes (5));
    return { status, tool.everything(), tool.peakKilobytes() };
}

class RenderTest : public ::testing::Test
{
protected:
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // The argument order is swapped for makeSignalBuffer, which takes frames first. The middle
    // argument is fixed, so calls differ only in size.
    static juce::AudioBuffer<float> signal (int channels, int frames) { return makeSignalBuffer (frames, 5, channels); }

    static void write (const juce::File& f, const juce::AudioBuffer<float>& audio, double rate, int bits)
    {
        juce::WavAudioFormat wav;
        write (f, audio, rate, bits, wav);
    }

    /** The audio, repeated to make a long file without holding it all. */
    static void write (const juce::File& f, const juce::AudioBuffer<float>& audio, double rate, int bits, juce::AudioFormat& format, int repeats = 1)
    {
        // A FileOutputStream on an existing file starts at its end, so an old file would stay in
        // front of the new audio.
        f.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (f);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, static_cast<unsigned int> (audio.getNumChannels()), bits, {}, 0));
        // A failed assertion leaves only this function; the calling test carries on.
        ASSERT_NE (writer, nullptr);
        // The writer now owns the stream and deletes it; keeping it here too would delete it
        // twice. Until the writer is known to exist, the stream stays ours.
        stream.release();

        for (int r = 0; r < repeats; ++r)
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    /** Any format the framework reads, known by the content. */
    static juce::AudioBuffer<float> read (const juce::File& f, double* rate = nullptr, int* bits = nullptr, juce::String* format = nullptr)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::make_unique<juce::FileInputStream> (f)));

        // An unreadable file gives an empty buffer and leaves the caller's rate, bits and format
        // untouched.
        if (reader == nullptr)
            return {};

        if (format != nullptr)
            *format = reader->getFormatName();

        juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        if (rate != nullptr)
            *rate = reader->sampleRate;
        if (bits != nullptr)
            *bits = static_cast<int> (reader->bitsPerSample);
        return audio;
    }

    /** The reference chain on the same samples, as the tool should run
        them: a mono file is heard on both sides, and its right side is
        written. */
    static juce::AudioBuffer<float> process (const juce::AudioBuffer<float>& input, double rate, double tailSeconds,
                                             const ReferenceSettings& settings = knobStartValues)
    {
        // A fractional tail rounds up to a whole frame: 100000 frames with a 1 s tail at 44100 Hz
        // make 144100. The vectors start zeroed, so the tail's input is silence.
        const auto frames = input.getNumSamples() + static_cast<int> (std::ceil (tailSeconds * rate));
        const auto last = input.getNumChannels() - 1;
        Stereo sound { std::vector<float> (static_cast<size_t> (frames)), std::vector<float> (static_cast<size_t> (frames)) };
        std::copy_n (input.getReadPointer (0), input.getNumSamples(), sound.left.begin());
        std::copy_n (input.getReadPointer (last), input.getNumSamples(), sound.right.begin());

        ReferenceChain reference;
        reference.settings = settings;
        reference.prepare (rate);
        reference.process (sound.left.data(), sound.right.data(), frames);

        juce::AudioBuffer<float> audio (input.getNumChannels(), frames);
        audio.copyFrom (last, 0, sound.right.data(), frames);
        // For mono, last is 0, and this copy would overwrite the right side just written there.
        if (last > 0)
            audio.copyFrom (0, 0, sound.left.data(), frames);
        return audio;
    }

    // Must stay declared before folder, which is initialised from its path.
    TempFolder temp;
    const juce::File folder { temp.path.string() };
};
