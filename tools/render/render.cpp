// vaskel-render: runs audio files through Vaskel's own processor, block by
// block, as a host would.
#include "AudioFiles.h"
#include "Batch.h"
#include "DemoSignal.h"
#include "RenderOptions.h"

#include <iostream>
#include <set>
#include <unistd.h>

namespace
{
    struct Failure
    {
        juce::String message;
        int status;
    };

    [[noreturn]] void fail (const juce::String& message, int status = cli::exitFailure) { throw Failure { message, status }; }

    juce::File resolve (const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); }

    /** A file to be written, checked before any work: its folder must exist. */
    juce::File outputFile (const juce::String& path)
    {
        const auto file = resolve (path);

        if (! file.getParentDirectory().isDirectory())
            fail ("the folder of " + file.getFullPathName() + " does not exist");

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
        const auto failed = renderBatch (options, files, jobs, ! options.quiet && isatty (STDERR_FILENO));
        return failed > 0 ? cli::exitFailure : cli::exitOk;
    }
}

int main (int argc, char** argv)
{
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
