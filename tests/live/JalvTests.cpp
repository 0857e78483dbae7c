// The LV2 bundle in jalv, the reference LV2 host, as a JACK client: headless
// through its command line, and with its GTK window holding Vaskel's editor,
// at desktop scale 1 and 2.
#include "Product.h"
#include "support/ChildProgram.h"
#include "support/JackServer.h"
#include "support/Takes.h"

#include <gtest/gtest.h>

#include "support/Desktop.h"

namespace
{
    using namespace std::chrono_literals;
    using namespace desktop;

    const std::string uri = product::lv2Uri;

    /** What jalv needs to find the built bundle and the test's server. */
    std::vector<std::string> jalvEnvironment (const JackServer& server, const TempFolder& home)
    {
        // LV2_PATH lists folders that contain bundles, so it gets the bundle's parent. The
        // temporary HOME keeps the user's own files out of the test.
        const auto bundles = std::filesystem::path (VASKEL_LV2_BUNDLE_PATH).parent_path().string();
        return { "LV2_PATH=" + bundles, "JACK_DEFAULT_SERVER=" + server.name, "HOME=" + home.path.string() };
    }

    bool waitForPorts (const JackServer& server, const std::string& prefix, size_t count)
    {
        // Polls up to 250 times with 20 ms between, about 5 seconds, and returns as soon as enough
        // ports are there.
        for (int i = 0; i < 250; ++i)
        {
            if (server.ports (prefix).size() >= count)
                return true;

            std::this_thread::sleep_for (20ms);
        }

        return false;
    }

    /** Pixels of the knobs' arcs (the accent colour the editor gives them) in
        the window. */
    int accentPixels (const FoundWindow& w)
    {
        int n = 0;

        // Only exact matches count, so pixels blended at the arcs' edges are left out and the
        // total is a lower bound of the area drawn.
        for (int y = 0; y < w.height; ++y)
            for (int x = 0; x < w.width; ++x)
                n += w.at (x, y) == 0xFFFF8D ? 1 : 0;

        return n;
    }
}

//==============================================================================
TEST (Jalv, RunsTheLv2AsAJackClientLikeTheReference)
{
    constexpr int frames = 48000;

    playTakes ([&] (int take, bool& again)
               {
        // Each take starts a server of its own. Locals end in reverse order, so jalv goes before
        // its home folder and the server.
        JackServer server;
        ASSERT_TRUE (server.ready) << server.problem;
        // The recording is 24000 frames longer than the signal, which leaves room for the echo and
        // for a late start.
        LiveTake live (server, makeStereoSignal (frames, 11), frames + 24000);
        ASSERT_TRUE (live.probe.ok);
        TempFolder home;

        ChildProgram jalv ({ "jalv", "-x", "-n", "vaskel-jalv", uri }, { jalvEnvironment (server, home) });
        // Four ports are two inputs and two outputs. They appear some time after the start, and
        // connecting earlier would fail.
        ASSERT_TRUE (waitForPorts (server, "vaskel-jalv:audio_", 4)) << jalv.everything();

        for (const auto* n : { "1", "2" })
        {
            ASSERT_TRUE (live.probe.connect (std::string ("vaskel-test-play:out_") + n, std::string ("vaskel-jalv:audio_in_") + n));
            ASSERT_TRUE (live.probe.connect (std::string ("vaskel-jalv:audio_out_") + n, std::string ("vaskel-test-rec:in_") + n));
        }

        // No waiting time is needed, since the loop above has already made the connections itself.
        ASSERT_TRUE (live.playOnceConnected (0s));

        // With no window the settings stay at the processor's defaults.
        if (! live.align ("jalv", ReferenceSettings {}, ReferenceSettings {}, take, again).has_value())
            return;

        // jalv quits at the end of its commands.
        jalv.closeInput();
        EXPECT_EQ (jalv.waitForExit (5s), 0) << jalv.everything();
        EXPECT_TRUE (server.ports ("vaskel-jalv:").empty()); });
}

TEST (Jalv, GtkWindowHoldsTheWholeEditorAtScaleOneAndTwo)
{
    for (const auto scale : { 1, 2 })
    {
        SCOPED_TRACE ("desktop scale " + std::to_string (scale));
        // Stays null at scale 1, where the session's own display is used. Declared before jalv so
        // that the scaled display outlives the program drawing on it.
        std::unique_ptr<ScaledDisplay> scaled;

        if (scale == 2)
            scaled = std::make_unique<ScaledDisplay>();

        const auto display = scaled != nullptr ? scaled->name : std::string (std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "");
        ASSERT_FALSE (display.empty()) << "no display";
        ASSERT_TRUE (internWindowManagerAtoms (display.c_str()));

        JackServer server;
        ASSERT_TRUE (server.ready) << server.problem;
        TempFolder home;
        auto environment = jalvEnvironment (server, home);
        environment.push_back ("DISPLAY=" + display);
        ChildProgram jalv ({ "jalv.gtk3", uri }, { environment });

        // The process ID ties the search to this jalv, so another window with the same title does
        // not match.
        const auto window = waitForWindow (display.c_str(), "Vaskel", 15s, jalv.processId());
        ASSERT_TRUE (window.has_value()) << jalv.everything();
        const auto editor = findEditor (*window);
        // Sizes are given at scale 1 and multiplied: at scale 2 the editor must measure 1300 by
        // 760 pixels. The window has to be just as wide, which rules out a margin at the sides.
        EXPECT_EQ (editor.width, 650 * scale) << "the editor fills the host's window";
        EXPECT_EQ (editor.height, 380 * scale);
        EXPECT_EQ (window->width, 650 * scale);
        EXPECT_EQ (editor.headerHeight, 40 * scale - 1) << "drawn at the desktop's resolution";
        EXPECT_EQ (window->at (window->width / 2, editor.top + 100 * scale), 0x1E1E1Eu) << "the palette's background";
        // An area grows with the square of the scale, so the threshold is 1500 pixels at scale 1
        // and 6000 at scale 2.
        EXPECT_GT (accentPixels (*window), 1500 * scale * scale) << "the knobs' arcs";

        jalv.signal (SIGTERM);
        EXPECT_EQ (jalv.waitForExit (5s), 0) << jalv.everything();
    }
}
