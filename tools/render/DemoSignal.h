#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A few seconds of synthetic plucks over a click pattern, made here. */
juce::AudioBuffer<float> makeDemoSignal (double rate);
