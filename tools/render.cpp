// vaskel-render: runs audio files through Vaskel's own processor, block by
// block, as a host would.
#include "AudioFiles.h"
#include "Palette.h"
#include "RenderOptions.h"
#include "VaskelProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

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
    namespace plot
    {
        constexpr int width = 1000, laneHeight = 160, margin = 40, plotWidth = width - 2 * margin;
        constexpr int lanes = 4;
        constexpr double lowestFrequency = 20.0, floorDb = -100.0;
        constexpr int fftOrder = 12, fftSize = 1 << fftOrder;

        juce::Rectangle<int> lane (int index) { return { margin, margin + index * (laneHeight + margin), plotWidth, laneHeight }; }

        void drawTitle (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title)
        {
            g.setColour (OL::text);
            g.setFont (juce::FontOptions (13.0f));
            g.drawText (title, area.withHeight (18).translated (4, -20), juce::Justification::left);
        }

        /** Each column the lowest and highest sample of any channel in its frames. */
        void drawWaveform (juce::Graphics& g, juce::Rectangle<int> area, const juce::AudioBuffer<float>& audio, juce::Colour colour)
        {
            g.setColour (OL::surface);
            g.fillRect (area);
            g.setColour (juce::Colours::white.withAlpha (0.15f));
            g.drawHorizontalLine (area.getCentreY(), static_cast<float> (area.getX()), static_cast<float> (area.getRight()));
            g.setColour (colour);

            const auto frames = audio.getNumSamples();
            const auto scale = static_cast<float> (area.getHeight()) * 0.5f;
            const auto centre = static_cast<float> (area.getCentreY());

            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto from = static_cast<int> (static_cast<double> (x) / area.getWidth() * frames);
                const auto to = static_cast<int> (static_cast<double> (x + 1) / area.getWidth() * frames);
                float low = 0.0f, high = 0.0f;

                for (int c = 0; c < audio.getNumChannels() && to > from; ++c)
                {
                    const auto range = audio.findMinMax (c, from, to - from);
                    low = juce::jmin (low, range.getStart());
                    high = juce::jmax (high, range.getEnd());
                }

                g.drawVerticalLine (area.getX() + x, centre - juce::jlimit (-1.0f, 1.0f, high) * scale, centre - juce::jlimit (-1.0f, 1.0f, low) * scale + 1.0f);
            }
        }

        /** Time across, frequency up on a log scale from 20 Hz to half the rate,
            level as colour: from the lane's surface at -100 dB through the
            palette's violet and red to its yellow at full scale. Each column is
            the power of every channel averaged over a Hann-windowed frame. */
        void drawSpectrogram (juce::Image& image, juce::Rectangle<int> area, const juce::AudioBuffer<float>& audio, double rate)
        {
            const auto rows = area.getHeight();
            const auto nyquist = rate / 2.0;

            // The bins each row covers, lowest row first; a row narrower than a
            // bin reads between its two neighbours.
            struct Row
            {
                double first, last;
            };
            std::vector<Row> bins;

            for (int r = 0; r < rows; ++r)
            {
                const auto frequency = [&] (double step)
                { return lowestFrequency * std::pow (nyquist / lowestFrequency, step / rows); };
                bins.push_back ({ frequency (r) / rate * fftSize, juce::jmin (frequency (r + 1) / rate * fftSize, fftSize / 2.0) });
            }

            juce::ColourGradient gradient (OL::surface, 0.0f, 0.0f, OL::pastel[2], 1.0f, 0.0f, false);
            gradient.addColour (0.45, OL::pastel[5]);
            gradient.addColour (0.75, OL::pastel[0]);
            std::array<juce::Colour, 256> colours;

            for (size_t i = 0; i < colours.size(); ++i)
                colours[i] = gradient.getColourAtPosition (static_cast<double> (i) / (colours.size() - 1));

            juce::dsp::FFT fft (fftOrder);
            juce::dsp::WindowingFunction<float> window (fftSize, juce::dsp::WindowingFunction<float>::hann, false);
            std::vector<float> frame (2 * fftSize), power (fftSize / 2 + 1);

            // A full-scale sine peaks at a quarter of the frame's length through
            // a Hann window.
            const auto fullScalePower = static_cast<float> (fftSize / 4 * fftSize / 4);
            const auto frames = audio.getNumSamples();
            const auto channels = audio.getNumChannels();
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto start = static_cast<int> ((x + 0.5) / area.getWidth() * frames) - fftSize / 2;
                std::fill (power.begin(), power.end(), 0.0f);

                for (int c = 0; c < channels; ++c)
                {
                    std::fill (frame.begin(), frame.end(), 0.0f);
                    const auto from = juce::jmax (0, start), to = juce::jmin (frames, start + fftSize);

                    if (to > from)
                        std::copy (audio.getReadPointer (c, from), audio.getReadPointer (c, to), frame.begin() + (from - start));

                    window.multiplyWithWindowingTable (frame.data(), fftSize);
                    fft.performFrequencyOnlyForwardTransform (frame.data(), true);

                    for (size_t k = 0; k < power.size(); ++k)
                        power[k] += frame[k] * frame[k] / static_cast<float> (channels);
                }

                for (int r = 0; r < rows; ++r)
                {
                    const auto [first, last] = bins[static_cast<size_t> (r)];
                    float level = 0.0f;

                    if (last - first < 1.0)
                    {
                        const auto at = (first + last) / 2.0;
                        const auto k = static_cast<size_t> (at);
                        const auto fraction = static_cast<float> (at - static_cast<double> (k));
                        level = power[k] + (power[juce::jmin (k + 1, power.size() - 1)] - power[k]) * fraction;
                    }
                    else
                    {
                        for (auto k = static_cast<size_t> (std::ceil (first)); k <= static_cast<size_t> (last); ++k)
                            level = juce::jmax (level, power[k]);
                    }

                    const auto db = 10.0 * std::log10 (juce::jmax (1.0e-12, static_cast<double> (level / fullScalePower)));
                    const auto position = juce::jlimit (0.0, 1.0, 1.0 - db / floorDb);
                    pixels.setPixelColour (area.getX() + x, area.getBottom() - 1 - r, colours[static_cast<size_t> (position * (colours.size() - 1))]);
                }
            }
        }

        /** Ticks at 100 Hz, 1 kHz and 10 kHz beside a spectrogram. */
        void drawFrequencyScale (juce::Graphics& g, juce::Rectangle<int> area, double rate)
        {
            g.setColour (OL::textMuted);
            g.setFont (juce::FontOptions (11.0f));

            for (const auto& [frequency, label] : { std::pair { 100.0, "100" }, std::pair { 1000.0, "1k" }, std::pair { 10000.0, "10k" } })
            {
                if (frequency >= rate / 2.0)
                    continue;

                const auto y = area.getBottom() - static_cast<int> (std::log (frequency / lowestFrequency) / std::log (rate / 2.0 / lowestFrequency) * area.getHeight());
                g.drawHorizontalLine (y, static_cast<float> (area.getX() - 4), static_cast<float> (area.getX()));
                g.drawText (label, 0, y - 7, area.getX() - 6, 14, juce::Justification::right);
            }
        }

        void drawTimeAxis (juce::Graphics& g, int top, double seconds)
        {
            g.setColour (OL::text.withAlpha (0.6f));
            g.setFont (juce::FontOptions (13.0f));
            const auto step = seconds > 20.0 ? 5.0 : (seconds > 5.0 ? 1.0 : 0.5);

            for (double t = 0.0; t <= seconds + 1.0e-9; t += step)
            {
                const auto x = margin + static_cast<int> (t / seconds * plotWidth);
                g.drawVerticalLine (x, static_cast<float> (top), static_cast<float> (top + 5));
                g.drawText (juce::String (t, 1) + " s", x - 30, top + 6, 60, 16, juce::Justification::centred);
            }
        }
    }

    /** The input's and the output's waveforms, then their spectrograms, in
        which the flanger's moving notches and the echo's repeats show. */
    void drawPlot (const juce::File& file, const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, double rate)
    {
        juce::Image image (juce::Image::RGB, plot::width, plot::lanes * plot::laneHeight + (plot::lanes + 1) * plot::margin, true);

        {
            juce::Graphics g (image);
            g.fillAll (OL::bg);
            plot::drawWaveform (g, plot::lane (0), in, OL::pastel[4]);
            plot::drawWaveform (g, plot::lane (1), out, OL::pastel[2]);
            plot::drawTitle (g, plot::lane (0), "input");
            plot::drawTitle (g, plot::lane (1), "output");
            plot::drawTitle (g, plot::lane (2), "input spectrogram");
            plot::drawTitle (g, plot::lane (3), "output spectrogram");
            plot::drawFrequencyScale (g, plot::lane (2), rate);
            plot::drawFrequencyScale (g, plot::lane (3), rate);
            plot::drawTimeAxis (g, plot::lane (plot::lanes - 1).getBottom(), out.getNumSamples() / rate);
        }

        plot::drawSpectrogram (image, plot::lane (2), in, rate);
        plot::drawSpectrogram (image, plot::lane (3), out, rate);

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
            fail (*error, exitUsage);

        if (options.help)
        {
            std::cout << RenderOptions::helpText();
            return 0;
        }

        if (options.demoInput.isNotEmpty())
        {
            writeAudioFile (outputFile (options.demoInput), makeDemoSignal (48000.0), 48000.0, 32);

            if (options.input.isEmpty())
                return 0;
        }

        const auto files = checkFiles (options);

        for (const auto& note : options.settings.notes)
            std::cerr << "vaskel-render: " << note << std::endl;

        const auto [input, rate] = readAudioFile (files.input);
        const auto output = render (options, input, rate);
        writeAudioFile (files.output, output, rate, options.bits);

        if (files.plot != juce::File())
            drawPlot (files.plot, padded (input, output.getNumSamples()), output, rate);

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
    catch (const AudioFileError& error)
    {
        std::cerr << "vaskel-render: " << error.message << std::endl;
        return exitFailure;
    }
}
