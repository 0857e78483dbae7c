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
    bool help = false, version = false;

    /** Parses the arguments; on a usage error returns the message. */
    static cli::Refusal parse (const juce::StringArray& args, HeadlessOptions& result);

    static juce::String helpText();

private:
    /** The options, each storing into result; --cc's into given. */
    static cli::CommandLine commandLine (HeadlessOptions& result, std::vector<std::pair<size_t, int>>& given);

    /** Takes "SETTING=NUMBER" into given. */
    static cli::Refusal takeController (const juce::String& text, std::vector<std::pair<size_t, int>>& given);
};
