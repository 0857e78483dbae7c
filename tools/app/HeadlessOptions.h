#pragma once

#include "MidiMap.h"
#include "SettingOptions.h"

/** The command line of `vaskel --headless`: the effect as a JACK client with
    two audio inputs and two outputs, no window and no display. */
struct HeadlessOptions
{
    SettingOptions settings;
    juce::String server; // empty: JACK's default server
    juce::String name { "Vaskel" };
    juce::String from, to; // a client's name, or port names separated by commas
    juce::String midiFrom; // a client's name, or a port name
    MidiMap midi;
    bool reconnect = false; // wait for a server that stops, and rejoin it
    bool help = false, version = false;

    /** Parses the arguments; throws cli::Failure (exit status 2) for a usage
        error. */
    static HeadlessOptions parse (const juce::StringArray& args);

    static juce::String helpText();

private:
    /** The options, each storing into result. */
    static cli::CommandLine commandLine (HeadlessOptions& result);

    /** Takes "SETTING=NUMBER" into result's map. */
    static void takeController (const juce::String& text, HeadlessOptions& result);

    /** The settings --cc has given a controller, each once at most. */
    std::array<bool, VaskelProcessor::numSettings> controllerGiven {};
};
