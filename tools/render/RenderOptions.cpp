/*
 * Turns the program's arguments into a checked job. One table of options serves two uses: parse
 * runs the arguments through it, and helpText prints it. The options write straight into the
 * RenderOptions object they were built on, while bare file names are gathered apart and sorted
 * into inputs and output once parsing is over, as their meaning depends on --out-dir.
 */
#include "RenderOptions.h"

#include "Failure.h"

namespace
{
    /** An option's number, taken by the job's own check of it. */
    cli::TakeNumber into (RenderJob& job, void (RenderJob::*take) (const juce::String&, double, const juce::String&))
    {
        // Holds job by reference, so the function must not outlive the job. take picks the member
        // that checks and stores the number, such as takeTail for --tail.
        return [&job, take] (const juce::String& name, double value, const juce::String& text)
        { (job.*take) (name, value, text); };
    }
}

cli::CommandLine RenderOptions::commandLine (RenderOptions& result)
{
    auto& job = result.job;
    cli::CommandLine::Section other { "Other options:", {} };
    // Defaults shown here come from RenderJob's constants, so the help follows when they change.
    other.options = {
        { "--bypass", {}, {}, "pass the audio through unchanged", cli::setFlag (job.bypass) },
        cli::numberOption ("--tail", "SECONDS", "silence appended so the echo rings out (default " + juce::String (RenderJob::defaultTailSeconds) + ")", into (job, &RenderJob::takeTail)),
        cli::numberOption ("--block", "N", "frames per processing block (default " + juce::String (RenderJob::defaultBlockSize) + ")", into (job, &RenderJob::takeBlockSize)),
        cli::numberOption ("--bits", "16|24", "integer output without dither (default: 32-bit float WAV,\n24-bit FLAC)", into (job, &RenderJob::takeBits)),
        { "--plot", "FILE.png", "a file name", "draw the input's and output's waveforms and spectrograms\n(one input only)", cli::storeText (job.plot) },
        { "--out-dir", "DIR", "a folder", "write each input into DIR under its own name (FLAC stays\nFLAC, anything else becomes .wav)", cli::storeText (job.outDir) },
        cli::numberOption ("--jobs", "N", "files rendered at once (default: one per core)", into (job, &RenderJob::takeJobs)),
        { "--quiet", {}, {}, "no progress line", cli::setFlag (job.quiet) },
        { "--write-demo-input", "FILE.wav", "a file name", "write the built-in demo signal (plucks and clicks)", cli::storeText (result.demoInput) },
    };

    return { { job.settings.section(), other }, nullptr, false, false };
}

RenderOptions RenderOptions::parse (const juce::StringArray& args)
{
    RenderOptions result;
    auto& job = result.job;
    // The options refer to result's fields, so result must stay in place until line.parse is done.
    auto line = commandLine (result);
    juce::StringArray positional;
    line.positional = [&positional] (const juce::String& arg)
    { positional.add (arg); };

    line.parse (args);
    result.help = line.help;
    result.version = line.version;

    // With --write-demo-input alone, inputs stays empty and the run ends once the demo is written.
    // With file names as well, parsing goes on and a render follows.
    if (result.help || result.version || (result.demoInput.isNotEmpty() && positional.isEmpty()))
        return result;

    if (job.outDir.isNotEmpty())
    {
        if (positional.isEmpty())
            throw cli::Failure::usage ("expected one or more input files with --out-dir (see --help)");

        // planRender gives the plot to the first file only, so a second input would have none.
        if (job.plot.isNotEmpty() && positional.size() > 1)
            throw cli::Failure::usage ("--plot takes one input, not " + juce::String (positional.size()));

        // output stays empty in this form; planRender tells the two forms apart by outDir.
        job.inputs = positional;
        return result;
    }

    // Without a folder the names are read by position, so one name or three are refused alike.
    if (positional.size() != 2)
        throw cli::Failure::usage ("expected an input and an output file, or inputs and --out-dir DIR (see --help)");

    job.inputs.add (positional[0]);
    job.output = positional[1];
    return result;
}

juce::String RenderOptions::helpText()
{
    // The table needs an object to bind to; nothing is parsed, so this one keeps its defaults.
    RenderOptions unused;
    juce::String text;
    text << "Usage: vaskel-render IN OUT [options]\n"
         << "   or: vaskel-render IN... --out-dir DIR [options]\n"
         << "Runs audio files through the Vaskel effect, as the plug-in would in a host,\n"
         << "streaming them in blocks: any length takes the same small memory.\n"
         << "IN is a mono or stereo WAV, AIFF, FLAC or Ogg Vorbis file, known by its content.\n"
         << "OUT is written as FLAC when its name ends in .flac, else as WAV, and appears\n"
         << "only once complete; while one render writes it, another of the same OUT is\n"
         << "refused. Several inputs are rendered side by side; one that fails is reported\n"
         << "and the others are written (exit status 1 if any failed).\n"
         << commandLine (unused).helpText();
    return text;
}
