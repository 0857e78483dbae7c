// vaskel-render: runs audio files through Vaskel's own processor, block by
// block, as a host would.
#include "AudioFiles.h"
#include "DemoSignal.h"
#include "Plot.h"
#include "RenderOptions.h"
#include "VaskelProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <unistd.h>

namespace
{
    struct Failure
    {
        juce::String message;
        int status;
    };

    [[noreturn]] void fail (const juce::String& message, int status = cli::exitFailure) { throw Failure { message, status }; }

    //==============================================================================
    //==============================================================================
    class Progress
    {
    public:
        Progress (bool shown, int totalFrames)
            : show (shown),
              total (totalFrames)
        {}

        ~Progress()
        {
            if (show && drawn >= 0)
                std::cerr << std::endl;
        }

        void update (int done)
        {
            if (! show)
                return;

            const auto width = 40;
            const auto filled = static_cast<int> (static_cast<double> (done) / total * width);

            if (filled == drawn)
                return;

            drawn = filled;
            std::cerr << "\r[" << std::string (static_cast<size_t> (filled), '#') << std::string (static_cast<size_t> (width - filled), '.')
                      << "] " << (100 * static_cast<juce::int64> (done) / total) << "%" << std::flush;
        }

    private:
        bool show;
        int total;
        int drawn = -1;
    };

    juce::File resolve (const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); }

    /** A file to be written, checked before any work: its folder must exist. */
    juce::File outputFile (const juce::String& path)
    {
        const auto file = resolve (path);

        if (! file.getParentDirectory().isDirectory())
            fail ("the folder of " + file.getFullPathName() + " does not exist");

        return file;
    }

    //==============================================================================
    /** The files one run reads and writes, checked before any work. */
    struct Files
    {
        juce::File input, output, plot;
    };

    Files checkFiles (const RenderOptions& options)
    {
        const auto input = resolve (options.input);

        if (input == resolve (options.output))
            fail ("the output would overwrite the input: " + input.getFullPathName(), cli::exitUsage);

        return { input, outputFile (options.output), options.plot.isNotEmpty() ? outputFile (options.plot) : juce::File() };
    }

    /** The audio followed by silence, frames long in all. */
    juce::AudioBuffer<float> padded (const juce::AudioBuffer<float>& audio, int frames)
    {
        juce::AudioBuffer<float> result (audio.getNumChannels(), frames);
        result.clear();

        for (int c = 0; c < audio.getNumChannels(); ++c)
            result.copyFrom (c, 0, audio, c, 0, audio.getNumSamples());

        return result;
    }

    /** The input with the tail of silence after it, run through the effect
        block by block as a host would (or left as it is when bypassed). */
    juce::AudioBuffer<float> render (const RenderOptions& options, const juce::AudioBuffer<float>& input, double rate)
    {
        const auto channels = input.getNumChannels();
        const auto tail = static_cast<int> (std::ceil (options.tailSeconds * rate));
        auto audio = padded (input, input.getNumSamples() + tail);

        if (options.bypass)
            return audio;

        VaskelProcessor processor;
        const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (layout);
        buses.outputBuses.add (layout);
        processor.setBusesLayout (buses);
        options.settings.applyTo (processor);
        processor.prepareToPlay (rate, options.blockSize);

        Progress progress (! options.quiet && isatty (STDERR_FILENO) && audio.getNumSamples() > rate * 5.0, audio.getNumSamples());
        juce::MidiBuffer midi;

        for (int start = 0; start < audio.getNumSamples(); start += options.blockSize)
        {
            const auto n = juce::jmin (options.blockSize, audio.getNumSamples() - start);
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), channels, start, n);
            processor.processBlock (block, midi);
            progress.update (start + n);
        }

        processor.releaseResources();
        return audio;
    }

    /** Read, set up, render, write, plot. */
    int run (const juce::StringArray& args)
    {
        RenderOptions options;

        if (auto error = RenderOptions::parse (args, options))
            fail (*error, cli::exitUsage);

        if (cli::answeredHelpOrVersion (options.help, options.version, "vaskel-render", RenderOptions::helpText))
            return cli::exitOk;

        if (options.demoInput.isNotEmpty())
        {
            writeAudioFile (outputFile (options.demoInput), makeDemoSignal (48000.0), 48000.0, 32);

            if (options.input.isEmpty())
                return cli::exitOk;
        }

        const auto files = checkFiles (options);

        for (const auto& note : options.settings.notes)
            std::cerr << "vaskel-render: " << note << std::endl;

        const auto [input, rate] = readAudioFile (files.input);
        const auto output = render (options, input, rate);
        writeAudioFile (files.output, output, rate, options.bits);

        if (files.plot != juce::File())
            drawPlot (files.plot, padded (input, output.getNumSamples()), output, rate);

        return cli::exitOk;
    }
}

int main (int argc, char** argv)
{
    try
    {
        return run (cli::arguments (argc, argv));
    }
    catch (const Failure& failure)
    {
        std::cerr << "vaskel-render: " << failure.message << std::endl;
        return failure.status;
    }
    catch (const AudioFileError& error)
    {
        std::cerr << "vaskel-render: " << error.message << std::endl;
        return cli::exitFailure;
    }
}
