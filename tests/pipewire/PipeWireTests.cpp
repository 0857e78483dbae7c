// The headless client as most Linux desktops would run it: through PipeWire's
// JACK library (pw-jack), in a PipeWire of the test's own that run.sh starts.
#include "live/HeadlessTake.h"

#include <gtest/gtest.h>

using namespace live;

TEST (PipeWire, PlaysASignalLikeTheReference)
{
    const JackServer server (JackServer::Running {}, "default");
    ASSERT_TRUE (server.ready) << "no PipeWire to join: run this test through tests/pipewire/run.sh";
    ASSERT_EQ (server.period, 256) << "pw-jack -p 256 sets the period";

    for (const auto& c : liveCases())
    {
        SCOPED_TRACE (c.name);
        playTakes ([&] (int take, bool& again)
                   { headlessTake (server, { "pw-jack", "-p", std::to_string (server.period) }, c, take, again); });
    }
}
