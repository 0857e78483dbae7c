#pragma once

#include <juce_events/juce_events.h>

// The framework's timed message loop exists only where modal loops are
// compiled in, and the shared code leaves them out as the product does; its
// Linux dispatcher is called directly instead.
namespace juce::detail
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/** Runs the message loop briefly, delivering every message that was waiting
    and any that those post in turn. */
inline void runPendingMessages()
{
    const auto end = juce::Time::getMillisecondCounter() + 10;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
