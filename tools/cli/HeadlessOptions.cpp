/*
 * Describes the headless client's options as a table, runs it over the arguments and words the
 * help. Each storing row writes straight into the HeadlessOptions it was built for, so that object
 * must outlive the table. parse() and helpText() each build a table of their own and drop it on
 * return.
 */
#include "HeadlessOptions.h"

cli::CommandLine HeadlessOptions::commandLine (HeadlessOptions& result)
{
    cli::CommandLine::Section jack { "JACK:", {} };
    jack.options = {
        // The switch that chose this mode; it does nothing more here.
        { "--headless", {}, {}, {}, [] (const juce::String&) -> cli::Refusal
          { return std::nullopt; } },
        { "--server", "NAME", "a name", "the JACK server to join (default: JACK's default server)", cli::storeText (result.server) },
        { "--name", "NAME", "a name", "the client's name (default Vaskel)", cli::storeText (result.name) },
        { "--from", "SOURCE", "a name", "connect the inputs from a client's first two audio outputs\n(for example: system), or from ports named A,B", cli::storeText (result.from) },
        { "--to", "DEST", "a name", "connect the outputs to a client's first two audio inputs\n(for example: system), or to ports named A,B", cli::storeText (result.to) },
    };

    // With no positional action, an argument that is no option is refused.
    return { { result.settings.section(), jack }, nullptr, false, false };
}

cli::Refusal HeadlessOptions::parse (const juce::StringArray& args, HeadlessOptions& result)
{
    auto line = commandLine (result);
    auto refusal = line.parse (args);
    // The flags live in the local table, so they are copied out before it goes.
    result.help = line.help;
    result.version = line.version;
    return refusal;
}

juce::String HeadlessOptions::helpText()
{
    // Only gives the rows something to refer to; no option is taken here.
    HeadlessOptions unused;
    juce::String text;
    text << "Usage: vaskel [--headless [options]]\n"
         << "Opens the Vaskel effect in a window of its own; with --headless, runs it as a\n"
         << "JACK client with no window: ports in_1, in_2, out_1, out_2.\n"
         << commandLine (unused).helpText()
         << "\nIt never starts a JACK server. Under PipeWire: pw-jack vaskel --headless\n";
    return text;
}
