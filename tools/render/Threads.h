#pragma once

#include "Failure.h"

#include <system_error>
#include <thread>

/** Starts a thread; one the system cannot start (no memory for its stack, too
    many threads) is a failure that says so. */
template <typename Function>
std::thread startThread (Function&& function)
{
    try
    {
        return std::thread (std::forward<Function> (function));
    }
    catch (const std::system_error& error)
    {
        throw cli::Failure ("cannot start a thread: " + juce::String::fromUTF8 (error.what()));
    }
}
