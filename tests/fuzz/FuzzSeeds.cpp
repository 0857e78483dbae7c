// Writes the fuzzers' first inputs into a folder, one subfolder a fuzzer: tiny
// valid files of every format and sample format the renderer reads, made by
// the framework's own writers; control changes for the live client's map; and
// command lines of both programs.
#include "MidiMap.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace
{
    void writeAudio (const juce::File& file, juce::AudioFormat& format, int channels, int bits)
    {
        juce::AudioBuffer<float> audio (channels, 300);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (c, i, 0.5f * std::sin (0.07f * static_cast<float> (i * (c + 1))));

        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, static_cast<unsigned int> (channels), bits, {}, 0));

        if (writer == nullptr)
            throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());

        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    void writeBytes (const juce::File& file, const std::vector<juce::uint8>& bytes) { file.replaceWithData (bytes.data(), bytes.size()); }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: VaskelFuzzSeeds FOLDER" << std::endl;
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const auto audio = folder.getChildFile ("AudioFile"), midi = folder.getChildFile ("Midi"), commandLine = folder.getChildFile ("CommandLine");

    for (const auto& f : { audio, midi, commandLine })
        f.createDirectory();

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    writeAudio (audio.getChildFile ("16.wav"), wav, 1, 16);
    writeAudio (audio.getChildFile ("24.wav"), wav, 2, 24);
    writeAudio (audio.getChildFile ("32f.wav"), wav, 2, 32);
    writeAudio (audio.getChildFile ("16.aiff"), aiff, 2, 16);
    writeAudio (audio.getChildFile ("24.aiff"), aiff, 1, 24);
    writeAudio (audio.getChildFile ("16.flac"), flac, 2, 16);
    writeAudio (audio.getChildFile ("24.flac"), flac, 1, 24);
    writeAudio (audio.getChildFile ("stereo.ogg"), ogg, 2, 32);

    // A channel (0 for any) and a period, then frame, length and bytes of
    // each message: control changes on each default controller, a note, a
    // message cut short.
    std::vector<juce::uint8> changes { 0, 255 };

    for (int k = 0; k < VaskelProcessor::numSettings; ++k)
        changes.insert (changes.end(), { static_cast<juce::uint8> (30 * k), 3, 0xb0, static_cast<juce::uint8> (MidiMap::firstDefaultController + k), static_cast<juce::uint8> (20 * k) });

    writeBytes (midi.getChildFile ("changes"), changes);
    writeBytes (midi.getChildFile ("channel"), { 10, 63, 5, 3, 0xb9, 108, 127, 9, 3, 0x99, 60, 100, 12, 2, 0xb9, 107 });

    // Arguments separated by NUL bytes, as the system hands them over.
    const std::vector<std::vector<std::string>> lines {
        { "in.wav", "out.wav", "--mix", "0.7", "--delay-time", "0.456", "--tail", "1" },
        { "a.flac", "b.wav", "--out-dir", "out", "--jobs", "2", "--bits", "16", "--block", "64", "--bypass", "--quiet" },
        { "--headless", "--server", "live", "--from", "system", "--to", "system:playback_1,system:playback_2", "--reconnect" },
        { "--headless", "--cc", "mix=20", "--cc", "delay-feedback=21", "--midi-channel", "10", "--phase-rate", "3" },
        { "--help" },
    };

    for (size_t i = 0; i < lines.size(); ++i)
    {
        std::vector<juce::uint8> bytes;

        for (const auto& argument : lines[i])
        {
            if (! bytes.empty())
                bytes.push_back (0);

            bytes.insert (bytes.end(), argument.begin(), argument.end());
        }

        writeBytes (commandLine.getChildFile ("line" + juce::String (static_cast<int> (i))), bytes);
    }

    return 0;
}
