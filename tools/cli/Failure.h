#pragma once

#include "CommandLine.h"

#include <iostream>
#include <new>
#include <stdexcept>

namespace cli
{
    /** Why a program or a library call could not do its work, with the exit
        status that says so: usage (2) for a refused command line or value,
        failure (1) for work that could not be done, 128 and the signal for
        work a signal interrupted. Every program's failures take this one road;
        anything else thrown (a failed allocation, a thread that cannot start)
        is caught as std::exception and ends as a failure. */
    class Failure final : public std::runtime_error
    {
    public:
        explicit Failure (const juce::String& message, int exitStatus = exitFailure)
            : std::runtime_error (message.toStdString()),
              status (exitStatus)
        {
        }

        /** A refused command line or value: exit status 2. */
        static Failure usage (const juce::String& message) { return Failure (message, exitUsage); }

        /** Work a signal stopped: exit status 128 and the signal, as a shell
            reports a command the signal ended. */
        static Failure interrupted (const juce::String& message, int signal) { return Failure (message, 128 + signal); }

        /** The message as the framework's text. */
        juce::String message() const { return juce::String::fromUTF8 (what()); }

        const int status;
    };

    /** The one line any exception gives: its own message, a failed
        allocation's as "out of memory". */
    inline juce::String messageOf (const std::exception& failure)
    {
        if (dynamic_cast<const std::bad_alloc*> (&failure) != nullptr)
            return "out of memory";

        return juce::String::fromUTF8 (failure.what());
    }

    /** The exit status an exception ends a program with: a Failure's own,
        else failure (1). */
    inline int statusOf (const std::exception& failure)
    {
        if (const auto* known = dynamic_cast<const Failure*> (&failure))
            return known->status;

        return exitFailure;
    }

    /** Ends a program on an exception, as every program does: its one line
        on the error stream under the program's name, and its exit status. */
    inline int reportFailure (const char* program, const std::exception& failure)
    {
        std::cerr << program << ": " << messageOf (failure) << std::endl;
        return statusOf (failure);
    }
}
