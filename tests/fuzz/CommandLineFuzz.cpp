// Any arguments, as the system hands them to either program: split at NUL
// bytes, read as the programs read them. A command line that is taken gives
// settings the knobs could hold, and options in their ranges.
#include "Failure.h"
#include "HeadlessOptions.h"
#include "RenderOptions.h"

namespace
{
    void checkSettings (const SettingOptions& settings)
    {
        for (size_t k = 0; k < VaskelProcessor::settingTable.size(); ++k)
        {
            const auto& setting = VaskelProcessor::settingTable[k];

            if (! (settings.values[k] >= setting.minimum && settings.values[k] <= setting.maximum))
                __builtin_trap();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    std::vector<std::string> strings { "program" };
    strings.emplace_back();

    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
            strings.emplace_back();
        else
            strings.back().push_back (static_cast<char> (data[i]));
    }

    std::vector<char*> argv;

    for (auto& s : strings)
        argv.push_back (s.data());

    const auto args = cli::arguments (static_cast<int> (argv.size()), argv.data());

    try
    {
        const auto render = RenderOptions::parse (args).job;
        checkSettings (render.settings);

        if (render.blockSize < 1 || render.blockSize > 65536 || render.jobs < 0 || ! (render.tailSeconds >= 0.0 && render.tailSeconds <= 3600.0) || (render.bits != 16 && render.bits != 24 && render.bits != 32))
            __builtin_trap();
    }
    catch (const cli::Failure&)
    {
    }

    try
    {
        const auto headless = HeadlessOptions::parse (args);
        checkSettings (headless.settings);

        if (headless.midi.channel < 0 || headless.midi.channel > 16)
            __builtin_trap();

        for (const auto controller : headless.midi.controllers)
            if (controller < 0 || controller > 127)
                __builtin_trap();
    }
    catch (const cli::Failure&)
    {
    }

    return 0;
}
