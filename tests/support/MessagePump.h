#pragma once

#include <juce_events/juce_events.h>

namespace juce::detail
{
    // The framework's own dispatch step (juce_events); the plug-in's build does
    // not allow modal loops, so the tests drive the queue with it directly.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/** Delivers every message that is waiting, as one turn of the message loop. */
inline void runPendingMessages()
{
    for (int i = 0; i < 10000 && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}
