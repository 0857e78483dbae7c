// The entry point of the vaskel application: the framework's standalone window,
// or with --headless the effect as a JACK client with no window at all.
#include "CommandLine.h"
#include "HeadlessClient.h"

#include <juce_events/juce_events.h>

juce::JUCEApplicationBase* juce_CreateApplication();

int main (int argc, char* argv[])
{
    const auto args = cli::arguments (argc, argv);

    // Decided before the framework starts, so the headless client, the help
    // and the version never open a display.
    if (args.contains ("--headless") || args.contains ("--help") || args.contains ("-h") || args.contains ("--version"))
        return runHeadless (args);

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
