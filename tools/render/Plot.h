#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>

/** What the plot shows of one stream of audio, gathered as its frames pass,
    so that a file of any length is drawn from the same small memory: each
    column's lowest and highest sample, and each column's spectrum, taken
    from the frames around the column's middle. */
class PlotSummary final
{
public:
    PlotSummary (juce::int64 totalFrames, int channels, double rate);
    ~PlotSummary();

    /** The next frames of the stream. */
    void add (const juce::AudioBuffer<float>& audio, int frames);

    /** Completes the columns after the stream's last frame. */
    void finish();

    struct State;

private:
    friend void drawPlot (const juce::File&, const PlotSummary&, const PlotSummary&);
    std::unique_ptr<State> state;
};

/** Draws the input's and the output's waveforms, then their spectrograms, in
    which the flanger's moving notches and the echo's repeats show, into a PNG
    file; throws cli::Failure when it cannot be written. */
void drawPlot (const juce::File& file, const PlotSummary& in, const PlotSummary& out);
