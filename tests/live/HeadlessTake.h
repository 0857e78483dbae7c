#pragma once

// One take of the headless client on a JACK server (jackd of the test's own,
// or a private PipeWire through its JACK library), fed and recorded by the
// test's own client: the cases and the take that the live tests share.
#include "support/ChildProgram.h"
#include "support/JackServer.h"
#include "support/Takes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace live
{
    using namespace std::chrono_literals;

    inline constexpr double rate = 48000.0;
    inline constexpr int signalFrames = 48000;
    inline constexpr int recordedFrames = 72000; // the signal and half a second of echo

    /** A knob's value after being set to v: the nearest 0.01 step counted from
        its minimum, as a 32-bit float. */
    inline float knob (float minimum, double v)
    {
        const double step = 0.01f;
        return static_cast<float> (minimum + step * std::floor ((v - minimum) / step + 0.5));
    }

    //==============================================================================
    struct LiveCase
    {
        const char* name;
        std::vector<std::string> options;
        ReferenceSettings settings;
        const char* shown;
    };

    inline std::vector<LiveCase> liveCases()
    {
        auto busy = knobStartValues;
        busy.phaseDepth = knob (0.0f, 1.0);
        busy.flangeRate = knob (0.02f, 2.5);
        busy.delayTime = knob (0.01f, 0.05);
        busy.delayFeedback = knob (0.0f, 0.7);
        busy.mix = knob (0.0f, 0.8);

        return {
            { "defaults", {}, knobStartValues, "PHASE RATE 0.50, PHASE DEPTH 0.50, FLANGE RATE 0.30, FLANGE DEPTH 0.40, DELAY TIME 0.30, DELAY FDBK 0.40, MIX 0.50" },
            { "busy", { "--phase-depth", "1", "--flange-rate", "2.5", "--delay-time", "0.05", "--delay-feedback", "0.7", "--mix", "0.8" }, busy, "FLANGE RATE 2.50, FLANGE DEPTH 0.40, DELAY TIME 0.05, DELAY FDBK 0.70, MIX 0.80" },
        };
    }

    inline Stereo signal() { return makeStereoSignal (signalFrames, 7); }

    /** One take of a case on a server: the client under test, started through
        the launcher (a program that runs it, or nothing), and a recording. */
    inline void headlessTake (const JackServer& server, const std::vector<std::string>& launcher, const LiveCase& c, int take, bool& again)
    {
        LiveTake live (server, signal(), recordedFrames);
        ASSERT_TRUE (live.probe.ok);

        auto command = launcher;
        command.insert (command.end(), { VASKEL_APP_PATH, "--headless", "--server", server.name, "--name", "vaskel-under-test",
                                         "--from", "vaskel-test-play", "--to", "vaskel-test-rec" });
        command.insert (command.end(), c.options.begin(), c.options.end());
        ChildProgram vaskel (command);
        ASSERT_TRUE (vaskel.waitForOutput ("running", 10s)) << vaskel.everything();

        const auto& shown = vaskel.everything();
        EXPECT_NE (shown.find ("JACK client \"vaskel-under-test\" on server \"" + server.name + "\": 48000 Hz, " + std::to_string (server.period) + " frames per period"), std::string::npos) << shown;
        EXPECT_NE (shown.find (c.shown), std::string::npos) << shown;
        EXPECT_NE (shown.find ("vaskel-under-test:in_2 <- vaskel-test-play:out_2"), std::string::npos) << shown;
        EXPECT_NE (shown.find ("vaskel-under-test:out_1 -> vaskel-test-rec:in_1"), std::string::npos) << shown;

        ASSERT_TRUE (live.playOnceConnected (2s)) << vaskel.everything();

        // The client ran silence from its activation until the signal came: a
        // whole number of periods, no more than the time since it was started.
        if (! live.align (c.name, c.settings, c.settings, take, again).has_value())
            return;

        const auto stopAsked = std::chrono::steady_clock::now();
        vaskel.signal (SIGTERM);
        EXPECT_EQ (vaskel.waitForExit (1s), 0) << vaskel.everything();
        EXPECT_LT (std::chrono::steady_clock::now() - stopAsked, 1s);
        EXPECT_NE (vaskel.everything().find ("stopped; xruns seen: "), std::string::npos) << vaskel.everything();
        EXPECT_TRUE (server.ports ("vaskel-under-test:").empty()) << "the client's ports are still in the graph";
    }
}
