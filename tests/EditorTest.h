#pragma once

// The editor's tests' shared helpers: drawing into an image, the design's
// colours written out, and finding pixels and value boxes.
#include "Palette.h"
#include "VaskelEditor.h"
#include "VaskelProcessor.h"
#include "support/ChildProgram.h"
#include "support/MessagePump.h"
#include "support/ProcessorSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

inline juce::Image render (std::function<void (juce::Graphics&)> draw, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

/** The design's colours, written out here rather than taken from the
    palette, so that a wrong value there shows. */
namespace design
{
    const juce::Colour bg { 0xFF1E1E1E }, surface { 0xFF252528 }, surfaceRaised { 0xFF2C2C30 }, border { 0x18FFFFFF },
        text { 0xFFEEEEEE }, textMuted { 0x80EEEEEE }, accentBg { 0x18FF8A80 }, firstAccent { 0xFFFF8A80 }, accent { 0xFFFFFF8D };
}

/** The smallest rectangle holding every pixel of the area that passes. */
template <typename Test>
juce::Rectangle<int> pixelsWhere (const juce::Image& image, juce::Rectangle<int> area, Test&& passes)
{
    juce::Rectangle<int> found;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (passes (image.getPixelAt (x, y)))
                found = found.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : found.getUnion ({ x, y, 1, 1 });

    return found;
}

inline juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}
