#include "RenderOptions.h"

cli::CommandLine RenderOptions::commandLine (RenderOptions& result)
{
    cli::CommandLine::Section other { "Other options:", {} };
    other.options = {
        { "--bypass", {}, {}, "pass the audio through unchanged", cli::setFlag (result.bypass) },
        cli::numberOption ("--tail", "SECONDS", "silence appended so the echo rings out (default " + juce::String (defaultTailSeconds) + ")", [&result] (double value, const juce::String& text)
                           { return result.takeTail (value, text); }),
        cli::numberOption ("--block", "N", "frames per processing block (default " + juce::String (defaultBlockSize) + ")", [&result] (double value, const juce::String& text)
                           { return result.takeBlockSize (value, text); }),
        cli::numberOption ("--bits", "16|24", "integer output without dither (default: 32-bit float WAV,\n24-bit FLAC)", [&result] (double value, const juce::String& text)
                           { return result.takeBits (value, text); }),
        { "--plot", "FILE.png", "a file name", "draw the input's and output's waveforms and spectrograms\n(one input only)", cli::storeText (result.plot) },
        { "--out-dir", "DIR", "a folder", "write each input into DIR under its own name (FLAC stays\nFLAC, anything else becomes .wav)", cli::storeText (result.outDir) },
        cli::wholeNumberOption ("--jobs", "N", "files rendered at once (default: one per core)", 1, mostJobs, result.jobs),
        { "--quiet", {}, {}, "no progress line", cli::setFlag (result.quiet) },
        { "--write-demo-input", "FILE.wav", "a file name", "write the built-in demo signal (plucks and clicks)", cli::storeText (result.demoInput) },
    };

    return { { result.settings.section(), other }, nullptr, false, false };
}

cli::Refusal RenderOptions::parse (const juce::StringArray& args, RenderOptions& result)
{
    auto line = commandLine (result);
    juce::StringArray positional;
    line.positional = [&positional] (const juce::String& arg)
    { positional.add (arg); };

    if (auto refusal = line.parse (args))
        return refusal;

    result.help = line.help;
    result.version = line.version;

    if (result.help || result.version || (result.demoInput.isNotEmpty() && positional.isEmpty()))
        return std::nullopt;

    if (result.outDir.isNotEmpty())
    {
        if (positional.isEmpty())
            return juce::String ("expected one or more input files with --out-dir (see --help)");

        if (result.plot.isNotEmpty() && positional.size() > 1)
            return juce::String ("--plot takes one input, not " + juce::String (positional.size()));

        result.inputs = positional;
        return std::nullopt;
    }

    if (positional.size() != 2)
        return "expected an input and an output file, or inputs and --out-dir DIR (see --help)";

    result.inputs.add (positional[0]);
    result.output = positional[1];
    return std::nullopt;
}

juce::String RenderOptions::helpText()
{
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
