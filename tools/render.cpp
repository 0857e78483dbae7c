// vaskel-render: runs WAV files through Vaskel's own processor, block by block,
// as a host would.
#include "Palette.h"
#include "RenderOptions.h"
#include "VaskelProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <unistd.h>

namespace
{
    constexpr int exitUsage = 2;
    constexpr int exitFailure = 1;

    struct Failure
    {
        juce::String message;
        int status;
    };

    [[noreturn]] void fail (const juce::String& message, int status = exitFailure) { throw Failure { message, status }; }

    //==============================================================================
    /** A few seconds of synthetic plucks over a click pattern, made here. */
    juce::AudioBuffer<float> makeDemoSignal (double rate)
    {
        const auto length = static_cast<int> (rate * 6.0);
        juce::AudioBuffer<float> demo (2, length);
        demo.clear();
        const double notes[] = { 220.0, 277.18, 329.63, 440.0, 329.63, 277.18, 246.94, 196.0 };

        for (int n = 0; n < 8; ++n)
        {
            const auto start = static_cast<int> (rate * 0.6 * n);
            const auto pan = n % 2 == 0 ? 0.7f : 0.3f;

            for (int i = 0; start + i < length && i < static_cast<int> (rate * 1.5); ++i)
            {
                const auto t = i / rate;
                const auto envelope = std::exp (-4.0 * t);
                const auto tone = std::sin (juce::MathConstants<double>::twoPi * notes[n] * t) + 0.4 * std::sin (juce::MathConstants<double>::twoPi * 2.0 * notes[n] * t) * std::exp (-8.0 * t);
                const auto sample = static_cast<float> (0.35 * envelope * tone);
                demo.addSample (0, start + i, sample * (1.0f - pan));
                demo.addSample (1, start + i, sample * pan);
            }
        }

        juce::Random noise (42);

        for (int beat = 0; beat < 24; ++beat)
        {
            const auto start = static_cast<int> (rate * 0.25 * beat);
            const auto accent = beat % 4 == 0 ? 0.6f : 0.25f;

            for (int i = 0; start + i < length && i < static_cast<int> (rate * 0.03); ++i)
            {
                const auto click = accent * std::exp (-static_cast<float> (i) / static_cast<float> (rate * 0.004)) * (noise.nextFloat() * 2.0f - 1.0f);
                demo.addSample (0, start + i, click);
                demo.addSample (1, start + i, click);
            }
        }

        return demo;
    }

    /** Writes a file under a hidden temporary name beside it and moves it into
        place only once complete, so a failure never leaves a partial file. */
    template <typename Write>
    void writeCompleteFile (const juce::File& file, Write&& write)
    {
        const auto temporary = file.getSiblingFile ("." + file.getFileName() + ".part");
        temporary.deleteFile();

        try
        {
            auto stream = std::make_unique<juce::FileOutputStream> (temporary);

            if (! stream->openedOk())
                fail ("cannot write " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage());

            write (std::move (stream));

            if (! temporary.moveFileTo (file))
                fail ("cannot move the finished file to " + file.getFullPathName());
        }
        catch (const Failure&)
        {
            temporary.deleteFile();
            throw;
        }
    }

    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
    {
        writeCompleteFile (file, [&] (std::unique_ptr<juce::FileOutputStream> stream)
                           {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, static_cast<unsigned int> (audio.getNumChannels()), bits, {}, 0));

            if (writer == nullptr)
                fail ("cannot write a " + juce::String (bits) + "-bit WAV file at " + juce::String (rate) + " Hz");

            stream.release(); // the writer owns it now

            if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) || ! writer->flush())
                fail ("writing " + file.getFullPathName() + " failed"); });
    }

    juce::AudioBuffer<float> readWav (const juce::File& file, double& rate)
    {
        if (! file.existsAsFile())
            fail ("no such input file: " + file.getFullPathName());

        juce::FileInputStream probe (file);

        if (! probe.openedOk())
            fail ("cannot read " + file.getFullPathName() + ": " + probe.getStatus().getErrorMessage());

        auto stream = std::make_unique<juce::FileInputStream> (file);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

        if (reader == nullptr)
            fail ("not a WAV file this tool can read: " + file.getFullPathName());

        if (reader->numChannels < 1 || reader->numChannels > 2)
            fail ("unsupported channel count " + juce::String (reader->numChannels) + " (mono or stereo only): " + file.getFullPathName());

        if (! (reader->sampleRate > 0.0) || reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
            fail ("unsupported WAV file: " + file.getFullPathName());

        // A data chunk longer than the file means the file was cut short.
        const auto bytesNeeded = reader->lengthInSamples * reader->numChannels * (reader->bitsPerSample / 8) + 44;

        if (bytesNeeded > file.getSize())
            fail ("the input is truncated: " + file.getFullPathName());

        rate = reader->sampleRate;
        juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));

        if (! reader->read (&audio, 0, audio.getNumSamples(), 0, true, true))
            fail ("cannot read the audio of " + file.getFullPathName());

        return audio;
    }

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

    //==============================================================================
    void drawPlot (const juce::File& file, const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, double rate)
    {
        constexpr int width = 1000, laneHeight = 160, margin = 40;
        juce::Image image (juce::Image::RGB, width, 2 * laneHeight + 3 * margin, true);
        juce::Graphics g (image);
        g.fillAll (OL::bg);

        const auto seconds = out.getNumSamples() / rate;
        const auto plotWidth = width - 2 * margin;

        const auto drawLane = [&] (const juce::AudioBuffer<float>& audio, int top, const juce::String& title, juce::Colour colour)
        {
            const juce::Rectangle<float> area (static_cast<float> (margin), static_cast<float> (top), static_cast<float> (plotWidth), static_cast<float> (laneHeight));
            g.setColour (OL::surface);
            g.fillRect (area);
            g.setColour (juce::Colours::white.withAlpha (0.15f));
            g.drawHorizontalLine (static_cast<int> (area.getCentreY()), area.getX(), area.getRight());
            g.setColour (OL::text);
            g.setFont (juce::FontOptions (13.0f));
            g.drawText (title, area.withHeight (18.0f).translated (4.0f, -20.0f), juce::Justification::left);

            g.setColour (colour);

            for (int x = 0; x < plotWidth; ++x)
            {
                const auto from = static_cast<int> (static_cast<double> (x) / plotWidth * out.getNumSamples());
                const auto to = juce::jmin (audio.getNumSamples(), static_cast<int> (static_cast<double> (x + 1) / plotWidth * out.getNumSamples()));
                float low = 0.0f, high = 0.0f;

                for (int c = 0; c < audio.getNumChannels() && to > from; ++c)
                {
                    const auto range = audio.findMinMax (c, from, to - from);
                    low = juce::jmin (low, range.getStart());
                    high = juce::jmax (high, range.getEnd());
                }

                const auto scale = area.getHeight() * 0.5f;
                g.drawVerticalLine (margin + x, area.getCentreY() - juce::jlimit (-1.0f, 1.0f, high) * scale, area.getCentreY() - juce::jlimit (-1.0f, 1.0f, low) * scale + 1.0f);
            }
        };

        drawLane (in, margin, "input", OL::pastel[4]);
        drawLane (out, 2 * margin + laneHeight, "output", OL::pastel[2]);

        // Time axis under the output.
        const auto axisY = 2 * margin + 2 * laneHeight;
        g.setColour (OL::text.withAlpha (0.6f));
        const auto step = seconds > 20.0 ? 5.0 : (seconds > 5.0 ? 1.0 : 0.5);

        for (double t = 0.0; t <= seconds + 1.0e-9; t += step)
        {
            const auto x = margin + static_cast<int> (t / seconds * plotWidth);
            g.drawVerticalLine (x, static_cast<float> (axisY), static_cast<float> (axisY + 5));
            g.drawText (juce::String (t, 1) + " s", x - 30, axisY + 6, 60, 16, juce::Justification::centred);
        }

        writeCompleteFile (file, [&] (std::unique_ptr<juce::FileOutputStream> stream)
                           {
            juce::PNGImageFormat png;

            const auto written = png.writeImageToStream (image, *stream);
            stream->flush();

            if (! written || stream->getStatus().failed())
                fail ("cannot write the plot " + file.getFullPathName()); });
    }

    //==============================================================================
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
            fail ("the output would overwrite the input: " + input.getFullPathName(), exitUsage);

        return { input, outputFile (options.output), options.plot.isNotEmpty() ? outputFile (options.plot) : juce::File() };
    }

    /** The input with the tail of silence after it, run through the effect
        block by block as a host would (or left as it is when bypassed). */
    juce::AudioBuffer<float> render (const RenderOptions& options, const juce::AudioBuffer<float>& input, double rate)
    {
        const auto channels = input.getNumChannels();
        const auto tail = static_cast<int> (std::ceil (options.tailSeconds * rate));
        juce::AudioBuffer<float> audio (channels, input.getNumSamples() + tail);
        audio.clear();

        for (int c = 0; c < channels; ++c)
            audio.copyFrom (c, 0, input, c, 0, input.getNumSamples());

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
            fail (*error, exitUsage);

        if (options.help)
        {
            std::cout << RenderOptions::helpText();
            return 0;
        }

        if (options.demoInput.isNotEmpty())
        {
            writeWav (outputFile (options.demoInput), makeDemoSignal (48000.0), 48000.0, 32);

            if (options.input.isEmpty())
                return 0;
        }

        const auto files = checkFiles (options);

        for (const auto& note : options.settings.notes)
            std::cerr << "vaskel-render: " << note << std::endl;

        double rate = 0.0;
        const auto input = readWav (files.input, rate);
        const auto output = render (options, input, rate);
        writeWav (files.output, output, rate, options.bits);

        if (files.plot != juce::File())
        {
            juce::AudioBuffer<float> dry (input.getNumChannels(), output.getNumSamples());
            dry.clear();

            for (int c = 0; c < input.getNumChannels(); ++c)
                dry.copyFrom (c, 0, input, c, 0, input.getNumSamples());

            drawPlot (files.plot, dry, output, rate);
        }

        return 0;
    }
}

int main (int argc, char** argv)
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    try
    {
        return run (args);
    }
    catch (const Failure& failure)
    {
        std::cerr << "vaskel-render: " << failure.message << std::endl;
        return failure.status;
    }
}
