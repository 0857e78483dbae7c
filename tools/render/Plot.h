#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/** Draws the input's and the output's waveforms, then their spectrograms, in
    which the flanger's moving notches and the echo's repeats show, into a PNG
    file; throws AudioFileError when it cannot be written. */
void drawPlot (const juce::File& file, const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, double rate);
