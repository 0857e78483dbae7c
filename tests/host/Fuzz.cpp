// A seeded fuzzer of host call sequences: random but legal VST3 calls on the
// built bundle, with the plug-in's promises checked after every call.
//
//   VaskelFuzz [--seed N] [--iterations N]
//
// On a failure it prints the seed and the calls that led there, so the same
// command with that seed replays it.
#define VASKEL_DEFINE_VST3_IIDS
#include "host/Fuzzer.h"

#include <cstdio>
#include <cstdlib>

using namespace vst3host;

int main (int argc, char** argv)
{
    unsigned seed = 1;
    long iterations = 20000;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];

        if (option == "--seed")
            seed = (unsigned) std::strtoul (argv[i + 1], nullptr, 10);
        else if (option == "--iterations")
            iterations = std::strtol (argv[i + 1], nullptr, 10);
    }

    if (module().factory == nullptr)
    {
        std::printf ("fuzz: the bundle did not load: %s\n", VASKEL_BUNDLE_PATH);
        return 1;
    }

    return fuzz::Fuzzer (seed).run (iterations) ? 0 : 1;
}
