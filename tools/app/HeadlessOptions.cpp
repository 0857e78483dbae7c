/*
 * Builds the option table of the headless client and parses arguments through it into a
 * HeadlessOptions. commandLine() ties each option to a field of one result object, and both
 * parse() and helpText() use that same table, so the help and the accepted options stay in step.
 * The --cc option goes through takeController(), which checks one assignment at a time. Clashes
 * between settings are looked for only after the whole line is read.
 */
#include "HeadlessOptions.h"

#include "Failure.h"

namespace
{
    /** A list "a, b, c" in lines that fit the help's column. */
    juce::String wrapped (const juce::String& list)
    {
        juce::String text, line;

        for (const auto& item : juce::StringArray::fromTokens (list, ",", ""))
        {
            const auto next = line + (line.isEmpty() ? "" : ", ") + item.trim();

            // The length tested includes the separator: a line of 50 characters and an item of 7
            // make 59, so the item starts a new line. An item too long by itself still gets a
            // line, because an empty line is never broken off.
            if (next.length() > 58 && line.isNotEmpty())
            {
                text << line << ",\n";
                line = item.trim();
            }
            else
            {
                line = next;
            }
        }

        return text + line;
    }
}

void HeadlessOptions::takeController (const juce::String& text, HeadlessOptions& result)
{
    const auto name = text.upToFirstOccurrenceOf ("=", false, false);
    const auto numberText = text.fromFirstOccurrenceOf ("=", false, false);

    // Without an equals sign upToFirstOccurrenceOf returns the whole text, so a bare "mix" would
    // pass as a name; the sign has to be tested for separately.
    if (! text.containsChar ('=') || name.isEmpty())
        throw cli::Failure::usage ("--cc must be SETTING=NUMBER (for example mix=20), not " + text);

    juce::StringArray names;
    // The table's size stands for "not found", as no row has that index.
    auto setting = VaskelProcessor::settingTable.size();

    // The loop runs on after a match because it also collects the names for the error message
    // below.
    for (size_t k = 0; k < VaskelProcessor::settingTable.size(); ++k)
    {
        names.add (MidiMap::settingName (k));

        if (names[static_cast<int> (k)] == name)
            setting = k;
    }

    if (setting == VaskelProcessor::settingTable.size())
        throw cli::Failure::usage ("--cc: no setting named " + name + " (one of " + names.joinIntoString (", ") + ")");

    const auto number = cli::readNumber ("--cc " + name, numberText);
    int controller = 0;
    cli::takeWholeNumber ("--cc " + name + ": the controller", number, numberText, 0, 127, controller);

    // The flag is needed because the map already holds a default controller for the setting, so
    // its number cannot tell whether --cc was given before.
    if (result.controllerGiven[setting])
        throw cli::Failure::usage ("--cc: " + name + " is given twice");

    result.controllerGiven[setting] = true;
    result.midi.controllers[setting] = controller;
}

// The --cc handler holds a reference to result, so result must outlive the returned command line
// and stay where it is while arguments are parsed.
cli::CommandLine HeadlessOptions::commandLine (HeadlessOptions& result)
{
    cli::CommandLine::Section jack { "JACK:", {} };
    jack.options = {
        // The switch that chose this mode; it does nothing more here.
        { "--headless", {}, {}, {}, [] (const juce::String&) {} },
        { "--server", "NAME", "a name", "the JACK server to join (default: JACK's default server)", cli::storeText (result.server) },
        { "--name", "NAME", "a name", "the client's name (default Vaskel)", cli::storeText (result.name) },
        { "--from", "SOURCE", "a name", "connect the inputs from a client's first two audio outputs\n(for example: system), or from ports named A,B", cli::storeText (result.from) },
        { "--to", "DEST", "a name", "connect the outputs to a client's first two audio inputs\n(for example: system), or to ports named A,B", cli::storeText (result.to) },
        { "--reconnect", {}, {}, "when the server stops, wait for it to come back and rejoin\nit with the same name, settings and connections", cli::setFlag (result.reconnect) },
    };

    cli::CommandLine::Section midi { "MIDI (a controller's knobs, on the JACK MIDI port midi_in):", {} };
    // The help text takes its controller list from a fresh MidiMap, so it shows the defaults
    // whatever result holds by then.
    midi.options = {
        { "--midi-from", "SOURCE", "a name", "connect midi_in from a client's first MIDI output, or from\nthe port named", cli::storeText (result.midiFrom) },
        { "--cc", "SETTING=NUMBER", "a value", "the controller that turns a setting, named as its option\nwithout the dashes (--cc mix=20); its values 0 to 127 span\nthe knob's range, snapped to the knob's grid. By default\n(controllers the MIDI standard leaves undefined):\n" + wrapped (MidiMap().controllerList()), [&result] (const juce::String& text)
          { takeController (text, result); } },
        cli::wholeNumberOption ("--midi-channel", "N", "listen to one MIDI channel, 1 to 16 (default: any)", 1, 16, result.midi.channel),
    };

    return { { result.settings.section(), jack, midi }, nullptr, false, false };
}

HeadlessOptions HeadlessOptions::parse (const juce::StringArray& args)
{
    HeadlessOptions result;
    auto line = commandLine (result);
    // All options must be in before controllers are compared. If mix is given the default number
    // of another setting, that is accepted as long as the other is moved to a free number, even
    // later on the line.
    line.parse (args);
    result.help = line.help;
    result.version = line.version;

    // One controller turns one setting: a number given to one setting may not
    // be another's, given or by default.
    for (size_t a = 0; a < result.midi.controllers.size(); ++a)
        for (auto b = a + 1; b < result.midi.controllers.size(); ++b)
            if (result.midi.controllers[a] == result.midi.controllers[b])
                throw cli::Failure::usage ("--cc: controller " + juce::String (result.midi.controllers[a]) + " is used twice (" + MidiMap::settingName (a) + " and " + MidiMap::settingName (b) + ")");

    return result;
}

juce::String HeadlessOptions::helpText()
{
    // Only gives the option table something to refer to; no argument is parsed into it.
    HeadlessOptions unused;
    juce::String text;
    text << "Usage: vaskel [--headless [options]]\n"
         << "Opens the Vaskel effect in a window of its own; with --headless, runs it as a\n"
         << "JACK client with no window: ports in_1, in_2, out_1, out_2 and midi_in.\n"
         << commandLine (unused).helpText()
         << "\nIt never starts a JACK server. Under PipeWire: pw-jack vaskel --headless\n";
    return text;
}
