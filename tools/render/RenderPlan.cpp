/*
 * Settles which files a run touches before audio work starts. planRender makes paths absolute,
 * pairs inputs with outputs, refuses clashes between them, and then checks the places to be
 * written. Failures leave as exceptions, so a caller gets a whole plan or none.
 */
#include "RenderPlan.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <unistd.h>

namespace
{
    // Clashes between the names given pass exitUsage; trouble found on the disk keeps the default
    // status.
    [[noreturn]] void refuse (const juce::String& message, int status = cli::exitFailure) { throw cli::Failure (message, status); }

    juce::File resolve (const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); }

    void checkWritableFolder (const juce::File& folder)
    {
        // Creating a file in a folder takes both write and search permission on it.
        if (::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
            refuse ("cannot write in the folder " + folder.getFullPathName() + ": " + juce::String (std::strerror (errno)));
    }

    /** An input's output in the batch's folder: its own name, as WAV unless it
        is FLAC, as the renderer writes no other format. */
    juce::File outputInFolder (const juce::File& folder, const juce::File& input)
    {
        // song.flac keeps its name and song.aiff becomes song.wav, so song.aiff and song.wav
        // together want the same output, which planRender refuses.
        const auto name = input.hasFileExtension ("flac") ? input.getFileName() : input.getFileNameWithoutExtension() + ".wav";
        return folder.getChildFile (name);
    }
}

juce::File checkedOutputFile (const juce::String& path)
{
    const auto file = resolve (path);

    if (! file.getParentDirectory().isDirectory())
        refuse ("the folder of " + file.getFullPathName() + " does not exist");

    if (file.isDirectory())
        refuse ("the output " + file.getFullPathName() + " is a folder");

    checkWritableFolder (file.getParentDirectory());
    return file;
}

std::vector<RenderFiles> planRender (const RenderJob& job)
{
    std::vector<RenderFiles> files;

    if (job.outDir.isEmpty())
    {
        files.push_back ({ resolve (job.inputs[0]), resolve (job.output), {} });
    }
    else
    {
        const auto folder = resolve (job.outDir);

        if (! folder.isDirectory())
            refuse ("the folder " + folder.getFullPathName() + " does not exist");

        checkWritableFolder (folder);

        for (const auto& input : job.inputs)
            files.push_back ({ resolve (input), outputInFolder (folder, resolve (input)), {} });
    }

    // Inputs are gathered in a pass of their own, so that an output is held against the whole
    // batch, not just its own input or those before it.
    std::set<juce::File> inputs, outputs;

    for (const auto& f : files)
        inputs.insert (f.input);

    for (const auto& f : files)
    {
        if (inputs.count (f.output) > 0)
            refuse ("the output would overwrite the input: " + f.output.getFullPathName(), cli::exitUsage);

        // insert gives false for a path already there, as when one input is named twice.
        if (! outputs.insert (f.output).second)
            refuse ("two inputs would both be written to " + f.output.getFullPathName(), cli::exitUsage);
    }

    // A batch's folder was checked above; a single output is checked only here, after the clash
    // test.
    if (job.outDir.isEmpty())
        checkedOutputFile (job.output);

    if (job.plot.isNotEmpty())
        files[0].plot = checkedOutputFile (job.plot);

    return files;
}
