#pragma once

#include <array>
#include <cstddef>

/** The seven effect settings, apart from any framework: the plug-in, the tools
    and the WebAssembly module all read this one table. */
namespace vaskel
{
    /** The settings, in knob order. */
    enum class Setting
    {
        phaseRate,
        phaseDepth,
        flangeRate,
        flangeDepth,
        delayTime,
        delayFeedback,
        mix
    };

    inline constexpr int numSettings = 7;

    /** Everything about one setting: its name in code, the knob's caption,
        vaskel-render's option, and the knob's range, step and starting value,
        which is also the setting's default. The chain keeps each setting inside
        its range. */
    struct SettingInfo
    {
        const char* name;
        const char* caption;
        const char* option;
        float minimum, maximum, step, initial;
    };

    /** The table of the settings, one row each, in knob order. */
    inline constexpr std::array<SettingInfo, numSettings> settingTable { {
        { "phaseRate", "PHASE RATE", "--phase-rate", 0.02f, 3.0f, 0.01f, 0.5f },
        { "phaseDepth", "PHASE DEPTH", "--phase-depth", 0.0f, 1.0f, 0.01f, 0.5f },
        { "flangeRate", "FLANGE RATE", "--flange-rate", 0.02f, 3.0f, 0.01f, 0.3f },
        { "flangeDepth", "FLANGE DEPTH", "--flange-depth", 0.0f, 1.0f, 0.01f, 0.4f },
        { "delayTime", "DELAY TIME", "--delay-time", 0.01f, 1.0f, 0.01f, 0.3f },
        { "delayFeedback", "DELAY FDBK", "--delay-feedback", 0.0f, 0.9f, 0.01f, 0.4f },
        { "mix", "MIX", "--mix", 0.0f, 1.0f, 0.01f, 0.5f },
    } };

    constexpr const SettingInfo& info (Setting s) noexcept { return settingTable[static_cast<size_t> (s)]; }
}
