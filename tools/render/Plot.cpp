/*
 * Condenses a stream of audio, while it passes, into one sample range and one spectrum for each of
 * 920 columns, then draws two such summaries into a PNG. PlotSummary::add cuts its input into
 * pieces of at most 4096 frames; State widens the waveform ranges from them directly and keeps a
 * short history, from which it takes a spectrum as soon as its window is complete. Frames must
 * come in order and add up to the total given at construction, since the columns' edges are worked
 * out from it. finish() comes last, before drawPlot reads both summaries.
 */
#include "Plot.h"

#include "AudioFiles.h"
#include "Palette.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
    namespace plot
    {
        // One pixel across a lane is one column of a summary, so State sizes its tables from these
        // constants too. Four lanes and five margins make the image 840 high.
        constexpr int width = 1000, laneHeight = 160, margin = 40, plotWidth = width - 2 * margin;
        constexpr int lanes = 4;
        constexpr double lowestFrequency = 20.0, floorDb = -100.0;
        constexpr int fftOrder = 12, fftSize = 1 << fftOrder;

        juce::Rectangle<int> lane (int index) { return { margin, margin + index * (laneHeight + margin), plotWidth, laneHeight }; }

        void drawTitle (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title)
        {
            // The title sits in the margin: 18 high and moved up by 20, it ends 2 pixels above the
            // lane.
            g.setColour (OL::text);
            g.setFont (juce::FontOptions (13.0f));
            g.drawText (title, area.withHeight (18).translated (4, -20), juce::Justification::left);
        }

        // Rounds down to a whole frame; a position of 1 gives frames itself, so the last column
        // ends where the stream does.
        juce::int64 at (double position, juce::int64 frames) { return static_cast<juce::int64> (position * static_cast<double> (frames)); }

        /** Each column the lowest and highest sample of any channel in its frames. */
        void drawWaveform (juce::Graphics& g, juce::Rectangle<int> area, const std::vector<juce::Range<float>>& columns, juce::Colour colour)
        {
            g.setColour (OL::surface);
            g.fillRect (area);
            g.setColour (juce::Colours::white.withAlpha (0.15f));
            g.drawHorizontalLine (area.getCentreY(), static_cast<float> (area.getX()), static_cast<float> (area.getRight()));
            g.setColour (colour);

            const auto scale = static_cast<float> (area.getHeight()) * 0.5f;
            const auto centre = static_cast<float> (area.getCentreY());

            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto range = columns[static_cast<size_t> (x)];
                // The y axis points down, so the highest sample gives the upper end. The extra
                // pixel keeps a silent column visible, whose two ends meet at the centre.
                g.drawVerticalLine (area.getX() + x, centre - juce::jlimit (-1.0f, 1.0f, range.getEnd()) * scale, centre - juce::jlimit (-1.0f, 1.0f, range.getStart()) * scale + 1.0f);
            }
        }

        /** The spectrogram's colours, from the lane's surface at -100 dB
            through the palette's violet and red to its yellow at full scale. */
        std::array<juce::Colour, 256> levelColours()
        {
            juce::ColourGradient gradient (OL::surface, 0.0f, 0.0f, OL::pastel[2], 1.0f, 0.0f, false);
            // Position p stands for 100 * p - 100 dB, which puts this colour at -55 dB and the
            // next at -25 dB.
            gradient.addColour (0.45, OL::pastel[5]);
            gradient.addColour (0.75, OL::pastel[0]);
            std::array<juce::Colour, 256> colours;

            for (size_t i = 0; i < colours.size(); ++i)
                colours[i] = gradient.getColourAtPosition (static_cast<double> (i) / (colours.size() - 1));

            return colours;
        }

        /** Ticks at 100 Hz, 1 kHz and 10 kHz beside a spectrogram. */
        void drawFrequencyScale (juce::Graphics& g, juce::Rectangle<int> area, double rate)
        {
            g.setColour (OL::textMuted);
            g.setFont (juce::FontOptions (11.0f));

            for (const auto& [frequency, label] : { std::pair { 100.0, "100" }, std::pair { 1000.0, "1k" }, std::pair { 10000.0, "10k" } })
            {
                // A frequency at or above half the rate has no row: at a rate of 16 kHz the 10k
                // tick is left out.
                if (frequency >= rate / 2.0)
                    continue;

                // Must match the rows' log scale in State: at 48 kHz, 1 kHz lies log (50) / log
                // (1200) = 0.55 of the way up, 88 pixels above the bottom.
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

            // The small allowance keeps the tick at the very end when seconds comes out a hair
            // below a multiple of the step.
            for (double t = 0.0; t <= seconds + 1.0e-9; t += step)
            {
                const auto x = margin + static_cast<int> (t / seconds * plotWidth);
                g.drawVerticalLine (x, static_cast<float> (top), static_cast<float> (top + 5));
                g.drawText (juce::String (t, 1) + " s", x - 30, top + 6, 60, 16, juce::Justification::centred);
            }
        }
    }
}

//==============================================================================
struct PlotSummary::State
{
    State (juce::int64 totalFrames, int channelCount, double sampleRate)
        : total (totalFrames),
          channels (channelCount),
          rate (sampleRate),
          waveform (static_cast<size_t> (plot::plotWidth)),
          levels (static_cast<size_t> (plot::plotWidth * plot::laneHeight)),
          recent (channelCount, 2 * plot::fftSize)
    {
        // The bins each row covers, lowest row first; a row narrower than a
        // bin reads between its two neighbours.
        const auto nyquist = rate / 2.0;

        for (int r = 0; r < plot::laneHeight; ++r)
        {
            const auto frequency = [&] (double step)
            { return plot::lowestFrequency * std::pow (nyquist / plot::lowestFrequency, step / plot::laneHeight); };
            // Frequencies become fractional bin numbers: at 48 kHz row 0 runs from 20 to 20.9 Hz,
            // bins 1.71 to 1.78. The limit keeps rounding from carrying the top row past bin 2048,
            // the last that power holds.
            bins.push_back ({ frequency (r) / rate * plot::fftSize, juce::jmin (frequency (r + 1) / rate * plot::fftSize, plot::fftSize / 2.0) });
        }
    }

    // The frame after the column's last: of 96000 frames, column 0 ends at 104 and column 1 at
    // 208.
    juce::int64 waveformEnd (int column) const { return plot::at (static_cast<double> (column + 1) / plot::plotWidth, total); }

    /** The frames around the column's middle make its spectrum. */
    juce::int64 spectrumStart (int column) const { return plot::at ((column + 0.5) / plot::plotWidth, total) - plot::fftSize / 2; }
    // Clipped to the stream's end, so that the last columns do not wait for frames that never
    // come. The start is not clipped and can be negative.
    juce::int64 spectrumEnd (int column) const { return juce::jmin (total, spectrumStart (column) + plot::fftSize); }

    // Takes at most fftSize frames: once the history is cut to one window, the buffer has room for
    // just one more.
    void add (const juce::AudioBuffer<float>& audio, int offset, int frames)
    {
        // Keep the last window's worth of frames before these.
        if (recentFrames + frames > recent.getNumSamples())
        {
            // One window is enough: a column still waiting ends after the frames seen so far, so
            // its own window starts less than 4096 frames back.
            const auto keep = plot::fftSize;
            const auto drop = recentFrames - keep;

            // The two stretches overlap when less than a window is dropped, hence memmove.
            for (int c = 0; c < channels; ++c)
                std::memmove (recent.getWritePointer (c), recent.getReadPointer (c, drop), sizeof (float) * static_cast<size_t> (keep));

            recentStart += drop;
            recentFrames = keep;
        }

        for (int c = 0; c < channels; ++c)
            recent.copyFrom (c, recentFrames, audio, c, offset, frames);

        recentFrames += frames;
        // Comes before seen moves on, because it takes seen as the position of the first of these
        // frames.
        addToWaveform (audio, offset, frames);
        seen += frames;

        while (spectrumColumn < plot::plotWidth && spectrumEnd (spectrumColumn) <= seen)
            addSpectrum (spectrumColumn++);
    }

    void addToWaveform (const juce::AudioBuffer<float>& audio, int offset, int frames)
    {
        const auto end = seen + frames;

        // Each turn goes up to the column's end or the piece's, whichever comes first. A column
        // the piece cuts off stays current and is widened by the next piece; one without frames,
        // as in a stream shorter than 920, is passed over.
        for (auto from = seen; waveformColumn < plot::plotWidth && from < end;)
        {
            const auto to = juce::jmin (end, waveformEnd (waveformColumn));
            auto& range = waveform[static_cast<size_t> (waveformColumn)];

            for (int c = 0; c < channels && to > from; ++c)
            {
                const auto found = juce::FloatVectorOperations::findMinAndMax (audio.getReadPointer (c, offset + static_cast<int> (from - seen)), static_cast<int> (to - from));
                // A range starts as zero to zero, so it still includes zero afterwards and its
                // line reaches the centre.
                range = { juce::jmin (range.getStart(), found.getStart()), juce::jmax (range.getEnd(), found.getEnd()) };
            }

            from = to;

            if (to == waveformEnd (waveformColumn))
                ++waveformColumn;
        }
    }

    /** Each column is the power of every channel averaged over a
        Hann-windowed frame; each row's level is kept as its colour. */
    void addSpectrum (int column)
    {
        const auto start = spectrumStart (column);
        std::fill (power.begin(), power.end(), 0.0f);

        for (int c = 0; c < channels; ++c)
        {
            std::fill (frame.begin(), frame.end(), 0.0f);
            // What lies outside the stream stays zero in the window. Of 96000 frames, column 0's
            // window starts at -1996, so its samples go in from index 1996 on.
            const auto from = juce::jmax (juce::int64 { 0 }, start), to = spectrumEnd (column);

            if (to > from)
            {
                const auto* samples = recent.getReadPointer (c, static_cast<int> (from - recentStart));
                std::copy (samples, samples + (to - from), frame.begin() + (from - start));
            }

            window.multiplyWithWindowingTable (frame.data(), plot::fftSize);
            // Works in place and needs the second half of frame as workspace. With true it gives
            // only the bins from zero up to half the rate, the 2049 that power holds.
            fft.performFrequencyOnlyForwardTransform (frame.data(), true);

            for (size_t k = 0; k < power.size(); ++k)
                power[k] += frame[k] * frame[k] / static_cast<float> (channels);
        }

        // A full-scale sine peaks at a quarter of the frame's length through
        // a Hann window.
        const auto fullScalePower = static_cast<float> (plot::fftSize / 4 * plot::fftSize / 4);

        for (int r = 0; r < plot::laneHeight; ++r)
        {
            const auto [first, last] = bins[static_cast<size_t> (r)];
            float level = 0.0f;

            if (last - first < 1.0)
            {
                // At 48 kHz row 0 has its middle near bin 1.75, so it takes a quarter of bin 1 and
                // three quarters of bin 2.
                const auto middle = (first + last) / 2.0;
                const auto k = static_cast<size_t> (middle);
                const auto fraction = static_cast<float> (middle - static_cast<double> (k));
                level = power[k] + (power[juce::jmin (k + 1, power.size() - 1)] - power[k]) * fraction;
            }
            else
            {
                // A span of at least one bin holds a whole bin number: 30.2 to 31.6 takes bin 31.
                // The maximum keeps a narrow peak at its full level, where a mean would dim it.
                for (auto k = static_cast<size_t> (std::ceil (first)); k <= static_cast<size_t> (last); ++k)
                    level = juce::jmax (level, power[k]);
            }

            // The lower limit, -120 dB, keeps silence from taking the logarithm of zero.
            const auto db = 10.0 * std::log10 (juce::jmax (1.0e-12, static_cast<double> (level / fullScalePower)));
            // -50 dB gives 0.5, stored as 127; -100 dB or less gives 0, full scale or louder 255.
            const auto position = juce::jlimit (0.0, 1.0, 1.0 - db / plot::floorDb);
            levels[static_cast<size_t> (column * plot::laneHeight + r)] = static_cast<juce::uint8> (position * 255);
        }
    }

    void finish()
    {
        // Once all total frames are in, add has taken each column already; a stream of no frames
        // gets its silent columns here.
        while (spectrumColumn < plot::plotWidth)
            addSpectrum (spectrumColumn++);
    }

    /** Time across, frequency up on a log scale from 20 Hz to half the rate. */
    void drawSpectrogram (juce::Image& image, juce::Rectangle<int> area) const
    {
        static const auto colours = plot::levelColours();
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        // Row 0 is the lowest, so rows count up from the bottom. The area must have a lane's size,
        // which the index into levels assumes.
        for (int x = 0; x < area.getWidth(); ++x)
            for (int r = 0; r < area.getHeight(); ++r)
                pixels.setPixelColour (area.getX() + x, area.getBottom() - 1 - r, colours[levels[static_cast<size_t> (x * plot::laneHeight + r)]]);
    }

    struct Row
    {
        double first, last;
    };

    const juce::int64 total;
    const int channels;
    const double rate;
    juce::int64 seen = 0;
    std::vector<juce::Range<float>> waveform;
    int waveformColumn = 0;
    std::vector<juce::uint8> levels;
    int spectrumColumn = 0;
    std::vector<Row> bins;
    juce::AudioBuffer<float> recent;
    // recent holds recentFrames frames of the stream from this one on; between calls they end at
    // seen.
    juce::int64 recentStart = 0;
    int recentFrames = 0;
    juce::dsp::FFT fft { plot::fftOrder };
    // Not normalised: its peak stays at 1, on which the full-scale power in addSpectrum rests.
    juce::dsp::WindowingFunction<float> window { plot::fftSize, juce::dsp::WindowingFunction<float>::hann, false };
    std::vector<float> frame = std::vector<float> (2 * plot::fftSize), power = std::vector<float> (plot::fftSize / 2 + 1);
};

PlotSummary::PlotSummary (juce::int64 totalFrames, int channels, double rate)
    : state (std::make_unique<State> (totalFrames, channels, rate))
{
}

// Defined here because deleting the State needs its full type.
PlotSummary::~PlotSummary() = default;

void PlotSummary::add (const juce::AudioBuffer<float>& audio, int frames)
{
    // In pieces no longer than a window, so that every window that ends among
    // them is still held when it is taken.
    for (int offset = 0; offset < frames; offset += plot::fftSize)
        state->add (audio, offset, juce::jmin (plot::fftSize, frames - offset));
}

void PlotSummary::finish() { state->finish(); }

void drawPlot (const juce::File& file, const PlotSummary& in, const PlotSummary& out)
{
    juce::Image image (juce::Image::RGB, plot::width, plot::lanes * plot::laneHeight + (plot::lanes + 1) * plot::margin, true);
    // The output's rate and total serve for both streams' scales, so the two summaries must share
    // them.
    const auto rate = out.state->rate;

    {
        // Ends with this block, so its drawing is done before the spectrograms write straight into
        // the image's pixels.
        juce::Graphics g (image);
        g.fillAll (OL::bg);
        plot::drawWaveform (g, plot::lane (0), in.state->waveform, OL::pastel[4]);
        plot::drawWaveform (g, plot::lane (1), out.state->waveform, OL::pastel[2]);
        plot::drawTitle (g, plot::lane (0), "input");
        plot::drawTitle (g, plot::lane (1), "output");
        plot::drawTitle (g, plot::lane (2), "input spectrogram");
        plot::drawTitle (g, plot::lane (3), "output spectrogram");
        plot::drawFrequencyScale (g, plot::lane (2), rate);
        plot::drawFrequencyScale (g, plot::lane (3), rate);
        plot::drawTimeAxis (g, plot::lane (plot::lanes - 1).getBottom(), static_cast<double> (out.state->total) / rate);
    }

    in.state->drawSpectrogram (image, plot::lane (2));
    out.state->drawSpectrogram (image, plot::lane (3));

    writeCompleteFile (file, [&] (juce::OutputStream& stream)
                       { return juce::PNGImageFormat().writeImageToStream (image, stream); });
}
