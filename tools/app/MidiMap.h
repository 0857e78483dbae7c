#pragma once

#include "VaskelProcessor.h"

#include <array>

/** Which MIDI control change (CC) turns which setting, and what each of its
    128 values sets it to: the knob's range spread over 0 to 127, snapped to
    the knob's 0.01 grid as the knob snaps. Made before the audio starts; the
    audio thread only reads it. */
struct MidiMap
{
    MidiMap();

    /** By default the settings, in knob order, answer CC 102 to 108, numbers
        the MIDI standard leaves undefined, so controllers leave them free. */
    static constexpr int firstDefaultController = 102;

    /** Each setting's controller number, in knob order. */
    std::array<int, VaskelProcessor::numSettings> controllers {};

    /** 1 to 16, or 0 for any channel. */
    int channel = 0;

    /** Whether a message with this status byte is a control change on our channel. */
    bool listensTo (juce::uint8 status) const noexcept
    {
        return (status & 0xf0) == 0xb0 && (channel == 0 || (status & 0x0f) + 1 == channel);
    }

    /** The setting a controller turns, or -1. */
    int settingOf (int controller) const noexcept
    {
        for (size_t k = 0; k < controllers.size(); ++k)
            if (controllers[k] == controller)
                return static_cast<int> (k);

        return -1;
    }

    /** What a controller value (0 to 127) sets a setting to. */
    float valueOf (int setting, int value) const noexcept { return values[static_cast<size_t> (setting)][static_cast<size_t> (value & 0x7f)]; }

    /** A setting's name on the command line: its option without the dashes. */
    static juce::String settingName (size_t setting);

    /** Each setting's controller: "phase-rate 102, phase-depth 103, ...". */
    juce::String controllerList() const;

    /** The map as the client shows it on starting: "CC phase-rate 102, ..., any channel". */
    juce::String describe() const;

private:
    std::array<std::array<float, 128>, VaskelProcessor::numSettings> values {};
};
