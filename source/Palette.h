#pragma once

#include <juce_graphics/juce_graphics.h>

/** The one place where Vaskel's colours are defined. Everything is constant
    except OL::accent, which every editor switches when it is built. */
namespace OL
{
    inline const juce::Colour bg { 0xFF1E1E1E };
    inline const juce::Colour surface { 0xFF252528 };
    inline const juce::Colour surfaceRaised { 0xFF2C2C30 };
    inline const juce::Colour border { 0x18FFFFFF };
    inline const juce::Colour text { 0xFFEEEEEE };
    inline const juce::Colour textMuted { 0x80EEEEEE };
    inline const juce::Colour accentBg { 0x18FF8A80 };

    /** The knobs' track, as the editor's knobs draw it: the framework's dark
        colour scheme's widget background (LookAndFeel_V4), written here for
        the web page, which is built without the framework. */
    inline const juce::Colour track { 0xFF263238 };

    inline const juce::Colour pastel[7] {
        juce::Colour { 0xFFFF8A80 }, // light red
        juce::Colour { 0xFFFFCC80 }, // light orange
        juce::Colour { 0xFFFFFF8D }, // light yellow
        juce::Colour { 0xFFB9F6CA }, // light green
        juce::Colour { 0xFF80D8FF }, // light blue
        juce::Colour { 0xFFB388FF }, // light violet
        juce::Colour { 0xFFEA80FC }, // light magenta
    };

    /** Shared by the whole process and touched on the message thread only. An
        inline variable, so it is one object initialised once however many files
        include this header. */
    inline juce::Colour accent { 0xFFFF8A80 };
}
