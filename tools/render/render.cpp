// vaskel-render: runs audio files through Vaskel's own processor, block by
// block, as a host would.
#include "AudioFiles.h"
#include "Batch.h"
#include "DemoSignal.h"
#include "RenderOptions.h"
#include "RenderPlan.h"
#include "Threads.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <pthread.h>
#include <thread>

namespace
{
    /** The signal that interrupted the run; 0 while none has. */
    std::atomic<int> interruptedBy { 0 };

    /** Ctrl+C, a closed terminal and a polite kill stop the renders, which
        then remove their unfinished outputs. The signals are blocked in every
        thread and taken by one that only waits for them, so no work is done
        in a handler; on the way out it is woken with one of them and joined. */
    class SignalWaiter final
    {
    public:
        SignalWaiter()
        {
            sigemptyset (&signals);

            // A signal the process was started to ignore (as nohup ignores a
            // hang-up) stays ignored.
            for (const auto signal : { SIGINT, SIGTERM, SIGHUP })
            {
                struct sigaction current
                {};

                if (sigaction (signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
                {
                    sigaddset (&signals, signal);
                    wakeWith = signal;
                }
            }

            pthread_sigmask (SIG_BLOCK, &signals, nullptr);

            if (wakeWith != 0)
                waiter = startThread ([this]
                                      {
                    for (int signal = 0; ! done;)
                        if (sigwait (&signals, &signal) == 0 && ! done)
                            interruptedBy = signal; });
        }

        ~SignalWaiter()
        {
            if (! waiter.joinable())
                return;

            done = true;
            pthread_kill (waiter.native_handle(), wakeWith);
            waiter.join();
        }

        SignalWaiter (const SignalWaiter&) = delete;
        SignalWaiter& operator= (const SignalWaiter&) = delete;

    private:
        sigset_t signals {};
        int wakeWith = 0;
        std::atomic<bool> done { false };
        std::thread waiter;
    };

    int run (const juce::StringArray& args)
    {
        const SignalWaiter signals;
        const auto options = RenderOptions::parse (args);
        const auto& job = options.job;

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

            if (job.inputs.isEmpty())
                return cli::exitOk;
        }

        const auto files = planRender (job);

        for (const auto& note : job.settings.notes)
            std::cerr << "vaskel-render: " << note << std::endl;

        const auto outcome = renderBatch (job, files, []
                                          { return interruptedBy != 0; });

        if (outcome.stopped)
            throw cli::Failure::interrupted ("interrupted: " + juce::String (outcome.written) + " of " + juce::String (files.size()) + " files written", interruptedBy);

        return outcome.failed > 0 ? cli::exitFailure : cli::exitOk;
    }
}

int main (int argc, char** argv)
{
    // Past a file-size limit, a write fails with its reason, and the output
    // is cleaned up, instead of the process being killed.
    std::signal (SIGXFSZ, SIG_IGN);

    // Every failure ends here, after the outputs under way have been removed
    // on the way out: one line, and the exit status that says which kind.
    try
    {
        return run (cli::arguments (argc, argv));
    }
    catch (const std::exception& failure)
    {
        return cli::reportFailure ("vaskel-render", failure);
    }
}
