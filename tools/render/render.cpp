// vaskel-render: runs audio files through Vaskel's own processor, block by
// block, as a host would.
#include "AudioFiles.h"
#include "Batch.h"
#include "DemoSignal.h"
#include "RenderPlan.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace
{
    /** The signal that interrupted the run; 0 while none has. */
    std::atomic<int> interruptedBy { 0 };

    int run (const juce::StringArray& args)
    {
        RenderOptions options;

        if (auto error = RenderOptions::parse (args, options))
            throw RenderRefused { *error, cli::exitUsage };

        if (cli::answeredHelpOrVersion (options.help, options.version, "vaskel-render", RenderOptions::helpText))
            return cli::exitOk;

        if (options.demoInput.isNotEmpty())
        {
            constexpr double rate = 48000.0;
            juce::AudioBuffer<float> demo (2, vaskel::demo::frames (rate));
            vaskel::demo::make (rate, demo.getWritePointer (0), demo.getWritePointer (1));
            AudioFileWriter writer (checkedOutputFile (options.demoInput), rate, demo.getNumChannels(), 32);
            writer.write (demo, demo.getNumSamples());
            writer.commit();

            if (options.inputs.isEmpty())
                return cli::exitOk;
        }

        const auto files = planRender (options);

        for (const auto& note : options.settings.notes)
            std::cerr << "vaskel-render: " << note << std::endl;

        const auto jobs = options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus();
        const auto outcome = renderBatch (options, files, jobs, ! options.quiet && isatty (STDERR_FILENO), []
                                          { return interruptedBy != 0; });

        // As a shell reports a command a signal ended: 128 and the signal.
        if (outcome.stopped)
            throw RenderRefused { "interrupted: " + juce::String (outcome.written) + " of " + juce::String (files.size()) + " files written", 128 + interruptedBy };

        return outcome.failed > 0 ? cli::exitFailure : cli::exitOk;
    }

    /** Ctrl+C, a closed terminal and a polite kill stop the renders, which
        then remove their unfinished outputs. The signals are blocked in every
        thread and taken by one that only waits for them, so no work is done
        in a handler. */
    void stopOnSignals()
    {
        static sigset_t signals;
        sigemptyset (&signals);

        // A signal the process was started to ignore (as nohup ignores a
        // hang-up) stays ignored.
        for (const auto signal : { SIGINT, SIGTERM, SIGHUP })
        {
            struct sigaction current
            {};

            if (sigaction (signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
                sigaddset (&signals, signal);
        }

        pthread_sigmask (SIG_BLOCK, &signals, nullptr);
        std::thread ([]
                     {
            int signal = 0;
            sigwait (&signals, &signal);
            interruptedBy = signal; })
            .detach();

        // Past a file-size limit, a write fails with its reason, and the output
        // is cleaned up, instead of the process being killed.
        std::signal (SIGXFSZ, SIG_IGN);
    }
}

int main (int argc, char** argv)
{
    stopOnSignals();

    try
    {
        return run (cli::arguments (argc, argv));
    }
    catch (const RenderRefused& failure)
    {
        std::cerr << "vaskel-render: " << failure.message << std::endl;
        return failure.status;
    }
    catch (const AudioFileError& error)
    {
        std::cerr << "vaskel-render: " << error.message << std::endl;
        return cli::exitFailure;
    }
}
