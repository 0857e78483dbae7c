#pragma once

#include "CommandLine.h"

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
}
