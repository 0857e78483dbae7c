#include "HeadlessClient.h"

#include "Failure.h"
#include "HeadlessOptions.h"
#include "JackLibrary.h"
#include "LiveClient.h"

#include <csignal>
#include <iostream>

namespace
{
    /** Blocks SIGINT and SIGTERM in this thread and every thread started from
        it (the JACK threads among them), so they reach only the client's wait. */
    sigset_t blockStopSignals()
    {
        sigset_t stopSignals;
        sigemptyset (&stopSignals);
        sigaddset (&stopSignals, SIGINT);
        sigaddset (&stopSignals, SIGTERM);
        pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);
        return stopSignals;
    }
}

int runHeadless (const juce::StringArray& args)
{
    try
    {
        const auto options = HeadlessOptions::parse (args);

        if (cli::answeredHelpOrVersion (options.help, options.version, "vaskel", HeadlessOptions::helpText))
            return cli::exitOk;

        for (const auto& note : options.settings.notes)
            std::cerr << "vaskel: " << note << std::endl;

        const auto& jack = JackLibrary::get();
        const auto stopSignals = blockStopSignals();
        LiveClient client (jack, options);
        return client.runUntil (stopSignals);
    }
    catch (const std::exception& failure)
    {
        return cli::reportFailure ("vaskel", failure);
    }
}
