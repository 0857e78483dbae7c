// vaskel-render: runs audio files through Vaskel's own processor, block by
// block, as a host would.
#include "AudioFiles.h"
#include "Batch.h"
#include "DemoSignal.h"
#include "RenderOptions.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <set>
#include <thread>
#include <unistd.h>

namespace
{
    /** The signal that interrupted the run; 0 while none has. */
    std::atomic<int> interruptedBy { 0 };

    struct Failure
    {
        juce::String message;
        int status;
    };

    [[noreturn]] void fail (const juce::String& message, int status = cli::exitFailure) { throw Failure { message, status }; }

    juce::File resolve (const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); }

    /** A folder files are to be written in, checked before any work. */
    void checkWritableFolder (const juce::File& folder)
    {
        if (::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
            fail ("cannot write in the folder " + folder.getFullPathName() + ": " + juce::String (std::strerror (errno)));
    }

    /** A file to be written, checked before any work: its folder must exist
        and take files, and it must not be a folder itself. */
    juce::File outputFile (const juce::String& path)
    {
        const auto file = resolve (path);

        if (! file.getParentDirectory().isDirectory())
            fail ("the folder of " + file.getFullPathName() + " does not exist");

        if (file.isDirectory())
            fail ("the output " + file.getFullPathName() + " is a folder");

        checkWritableFolder (file.getParentDirectory());
        return file;
    }

    /** An input's output in the batch's folder: its own name, as WAV unless it
        is FLAC, as the renderer writes no other format. */
    juce::File outputInFolder (const juce::File& folder, const juce::File& input)
    {
        const auto name = input.hasFileExtension ("flac") ? input.getFileName() : input.getFileNameWithoutExtension() + ".wav";
        return folder.getChildFile (name);
    }

    /** The files the run reads and writes, checked before any work: no output
        may overwrite any input, nor two inputs share an output. */
    std::vector<RenderFiles> checkFiles (const RenderOptions& options)
    {
        std::vector<RenderFiles> files;

        if (options.outDir.isEmpty())
        {
            files.push_back ({ resolve (options.inputs[0]), resolve (options.output), {} });
        }
        else
        {
            const auto folder = resolve (options.outDir);

            if (! folder.isDirectory())
                fail ("the folder " + folder.getFullPathName() + " does not exist");

            checkWritableFolder (folder);

            for (const auto& input : options.inputs)
                files.push_back ({ resolve (input), outputInFolder (folder, resolve (input)), {} });
        }

        std::set<juce::File> inputs, outputs;

        for (const auto& f : files)
            inputs.insert (f.input);

        for (const auto& f : files)
        {
            if (inputs.count (f.output) > 0)
                fail ("the output would overwrite the input: " + f.output.getFullPathName(), cli::exitUsage);

            if (! outputs.insert (f.output).second)
                fail ("two inputs would both be written to " + f.output.getFullPathName(), cli::exitUsage);
        }

        if (options.outDir.isEmpty())
            outputFile (options.output);

        if (options.plot.isNotEmpty())
            files[0].plot = outputFile (options.plot);

        return files;
    }

    int run (const juce::StringArray& args)
    {
        RenderOptions options;

        if (auto error = RenderOptions::parse (args, options))
            fail (*error, cli::exitUsage);

        if (cli::answeredHelpOrVersion (options.help, options.version, "vaskel-render", RenderOptions::helpText))
            return cli::exitOk;

        if (options.demoInput.isNotEmpty())
        {
            constexpr double rate = 48000.0;
            const auto demo = makeDemoSignal (rate);
            AudioFileWriter writer (outputFile (options.demoInput), rate, demo.getNumChannels(), 32);
            writer.write (demo, demo.getNumSamples());
            writer.commit();

            if (options.inputs.isEmpty())
                return cli::exitOk;
        }

        const auto files = checkFiles (options);

        for (const auto& note : options.settings.notes)
            std::cerr << "vaskel-render: " << note << std::endl;

        const auto jobs = options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus();
        const auto outcome = renderBatch (options, files, jobs, ! options.quiet && isatty (STDERR_FILENO), []
                                          { return interruptedBy != 0; });

        // As a shell reports a command a signal ended: 128 and the signal.
        if (outcome.stopped)
            fail ("interrupted: " + juce::String (outcome.written) + " of " + juce::String (files.size()) + " files written", 128 + interruptedBy);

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
            struct sigaction current {};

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
    catch (const Failure& failure)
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
