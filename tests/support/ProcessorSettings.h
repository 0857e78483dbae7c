#pragma once

#include "VaskelProcessor.h"
#include "support/ReferenceChain.h"

/** Stores the reference's settings into the processor's atomics, row by row
    of the processor's table. */
inline void applySettings (VaskelProcessor& p, const ReferenceSettings& s)
{
    const auto values = s.inKnobOrder();

    for (size_t k = 0; k < values.size(); ++k)
        p.setting (VaskelProcessor::settingTable[k]).store (values[k]);
}

/** The processor's setting atomics in knob order. */
inline std::array<std::atomic<float>*, VaskelProcessor::numSettings> settingAtomics (VaskelProcessor& p)
{
    std::array<std::atomic<float>*, VaskelProcessor::numSettings> atomics {};

    for (size_t k = 0; k < atomics.size(); ++k)
        atomics[k] = &p.setting (VaskelProcessor::settingTable[k]);

    return atomics;
}
