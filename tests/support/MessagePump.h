#pragma once

#include <juce_events/juce_events.h>

/** Runs the message loop briefly, delivering every message that was waiting
    and any that those post in turn. */
inline void runPendingMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}
