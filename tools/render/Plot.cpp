#include "Plot.h"

#include "AudioFiles.h"
#include "Palette.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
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
}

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
            throw AudioFileError { "cannot write the plot " + file.getFullPathName() }; });
}
