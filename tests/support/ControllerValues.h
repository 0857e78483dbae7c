#pragma once

#include <array>

/** What a MIDI controller's values 0, 64 and 127 set each setting to, in knob
    order: the knob's minimum, the 0.01 step nearest 64/127 of the way along
    its range, and its maximum. */
struct ControllerValues
{
    float at0, at64, at127;
};

inline constexpr std::array<ControllerValues, 7> controllerValues { {
    { 0.02f, 1.52f, 3.0f }, // phase-rate: 0.02 + 2.98 x 64/127 = 1.522
    { 0.0f, 0.5f, 1.0f },   // phase-depth: 0.504
    { 0.02f, 1.52f, 3.0f }, // flange-rate
    { 0.0f, 0.5f, 1.0f },   // flange-depth
    { 0.01f, 0.51f, 1.0f }, // delay-time: 0.01 + 0.99 x 64/127 = 0.509
    { 0.0f, 0.45f, 0.9f },  // delay-feedback: 0.9 x 64/127 = 0.454
    { 0.0f, 0.5f, 1.0f },   // mix
} };
