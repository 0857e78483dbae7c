#pragma once

#include <juce_core/juce_core.h>

/** Runs the headless client until SIGINT or SIGTERM; returns the exit status. */
int runHeadless (const juce::StringArray& args);
