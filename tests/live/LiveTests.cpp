// The application vaskel as a musician runs it live: the headless JACK client
// and the standalone window, on a private JACK server with the dummy backend,
// fed and recorded by a JACK client of the test's own.
#include "HeadlessTake.h"
#include "support/Compare.h"
#include "support/ControllerValues.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include "support/Desktop.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace
{
    using namespace std::chrono_literals;
    using namespace desktop;
    using namespace live;

    std::string render (const std::vector<std::string>& args)
    {
        std::vector<std::string> command { VASKEL_RENDER_PATH };
        command.insert (command.end(), args.begin(), args.end());
        ChildProgram p (command);
        p.waitForExit (10s);
        return p.everything();
    }
}

TEST (HeadlessClient, PlaysASignalLikeTheReferenceAndLeavesOnSigterm)
{
    for (const auto& c : liveCases())
    {
        SCOPED_TRACE (c.name);
        playTakes ([&] (int take, bool& again)
                   {
                       JackServer server;
                       ASSERT_TRUE (server.ready) << server.problem;
                       headlessTake (server, {}, c, take, again); });
    }
}

//==============================================================================
namespace
{
    /** One take with a controller: the test's player sends control changes
        with the signal, 1,000 a second, each setting in turn to its values 0,
        64 and 127, from the tenth of a second on. */
    void controlledTake (int take, bool& again)
    {
        constexpr size_t firstChange = 4800, every = 48;
        constexpr float ReferenceSettings::*settingInKnobOrder[] = { &ReferenceSettings::phaseRate, &ReferenceSettings::phaseDepth, &ReferenceSettings::flangeRate,
                                                                     &ReferenceSettings::flangeDepth, &ReferenceSettings::delayTime, &ReferenceSettings::delayFeedback,
                                                                     &ReferenceSettings::mix };

        // On channel 10, with mix on controller 20 and delay-feedback on 21 as
        // a user would move them; the others keep their defaults.
        const auto controllerOf = [] (size_t setting)
        { return setting == 6 ? 20 : setting == 5 ? 21
                                                  : 102 + static_cast<int> (setting); };

        std::vector<JackProbe::Message> messages;
        std::vector<float> values;

        for (size_t frame = firstChange, k = 0; frame < signalFrames - every; frame += every, ++k)
        {
            const auto setting = k % 7, step = k / 7 % 3;
            const auto value = step == 0 ? 0 : step == 1 ? 64
                                                         : 127;
            messages.push_back ({ frame, { 0xb9, static_cast<unsigned char> (controllerOf (setting)), static_cast<unsigned char> (value) } });
            const auto& expected = controllerValues[setting];
            values.push_back (step == 0 ? expected.at0 : step == 1 ? expected.at64
                                                                   : expected.at127);
        }

        JackServer server;
        ASSERT_TRUE (server.ready) << server.problem;
        LiveTake live (server, signal(), recordedFrames, messages);
        ASSERT_TRUE (live.probe.ok);

        ChildProgram vaskel ({ VASKEL_APP_PATH, "--headless", "--server", server.name, "--name", "vaskel-under-test", "--from", "vaskel-test-play",
                               "--to", "vaskel-test-rec", "--midi-from", "vaskel-test-play", "--midi-channel", "10", "--cc", "mix=20", "--cc", "delay-feedback=21" });
        ASSERT_TRUE (vaskel.waitForOutput ("running", 10s)) << vaskel.everything();
        EXPECT_NE (vaskel.everything().find ("vaskel-under-test:midi_in <- vaskel-test-play:midi_out"), std::string::npos) << vaskel.everything();
        EXPECT_NE (vaskel.everything().find ("MIDI control on midi_in: CC phase-rate 102, phase-depth 103, flange-rate 104, flange-depth 105, delay-time 106, delay-feedback 21, mix 20, channel 10"),
                   std::string::npos)
            << vaskel.everything();

        ASSERT_TRUE (live.playOnceConnected (2s)) << vaskel.everything();
        EXPECT_EQ (live.probe.messagesLost(), 0);

        // Where the client stood when the signal came shows before the first
        // change; from there the reference takes each change at its frame.
        const auto preroll = live.align ("controlled", knobStartValues, knobStartValues, take, again, firstChange);

        if (! preroll.has_value())
            return;

        ReferenceChain reference;
        reference.prepare (rate);
        reference.settings = knobStartValues;

        for (long i = 0; i < preroll->frames; ++i)
        {
            float l = 0.0f, r = 0.0f;
            reference.processSample (l, r);
        }

        reference.flangePhase = preroll->flangePhase;
        auto expected = live.signal;
        expected.left.resize (static_cast<size_t> (recordedFrames));
        expected.right.resize (static_cast<size_t> (recordedFrames));

        for (size_t i = 0, next = 0; i < static_cast<size_t> (recordedFrames); ++i)
        {
            for (; next < messages.size() && messages[next].frame == i; ++next)
                reference.settings.*settingInKnobOrder[next % 7] = values[next];

            reference.processSample (expected.left[i], expected.right[i]);
        }

        const auto difference = firstDifference (Stereo { live.probe.recorded[0], live.probe.recorded[1] }, expected);

        if ((again = tookAgain (live.probe, take, ! difference.has_value())))
            return;

        EXPECT_EQ (difference, std::nullopt);

        vaskel.signal (SIGTERM);
        EXPECT_EQ (vaskel.waitForExit (1s), 0) << vaskel.everything();
        EXPECT_NE (vaskel.everything().find ("MIDI changes applied: " + std::to_string (messages.size()) + "\n"), std::string::npos) << vaskel.everything();
    }
}

TEST (HeadlessClient, TakesEachControlChangeAtItsOwnFrame)
{
    playTakes (controlledTake);
}

TEST (HeadlessClient, RejoinsAServerThatComesBack)
{
    const auto c = liveCases()[1];

    for (const auto stopSignal : { SIGTERM, SIGKILL })
    {
        SCOPED_TRACE ("the server stopped by signal " + std::to_string (stopSignal));
        auto server = std::make_unique<JackServer>();
        ASSERT_TRUE (server->ready) << server->problem;
        const auto name = server->name;
        const auto sound = signal();
        auto probe = std::make_unique<JackProbe> (*server, sound.left, sound.right, recordedFrames);
        ASSERT_TRUE (probe->ok);

        std::vector<std::string> command { VASKEL_APP_PATH, "--headless", "--reconnect", "--server", name, "--name", "vaskel-under-test",
                                           "--from", "vaskel-test-play", "--to", "vaskel-test-rec" };
        command.insert (command.end(), c.options.begin(), c.options.end());
        const auto clientStarted = std::chrono::steady_clock::now();
        ChildProgram vaskel (command);
        ASSERT_TRUE (vaskel.waitForOutput ("running", 10s)) << vaskel.everything();

        // The server goes, with the test's own clients first as a rig's
        // would; the client waits.
        probe.reset();
        server->stop (stopSignal);
        ASSERT_TRUE (vaskel.waitForOutput ("the JACK server stopped; waiting for it to come back", 5s)) << vaskel.everything();
        std::this_thread::sleep_for (300ms);
        ASSERT_EQ (vaskel.waitForExit (0ms), -1) << "the client left: " << vaskel.everything();

        // The same server again, and the same clients in it: the client
        // rejoins, connects as before and plays as it did.
        server = std::make_unique<JackServer> (name, server->period);
        ASSERT_TRUE (server->ready) << server->problem;
        const auto serverBack = std::chrono::steady_clock::now();
        probe = std::make_unique<JackProbe> (*server, sound.left, sound.right, recordedFrames);
        ASSERT_TRUE (probe->ok);
        ASSERT_TRUE (vaskel.waitForOutput ("connections restored", 5s)) << vaskel.everything();
        EXPECT_LT (std::chrono::steady_clock::now() - serverBack, 2s);
        EXPECT_NE (vaskel.everything().find ("rejoined the JACK server \"" + name + "\": 48000 Hz, " + std::to_string (server->period) + " frames per period"),
                   std::string::npos)
            << vaskel.everything();

        for (int i = 0; i < 100 && ! probe->connected(); ++i)
            std::this_thread::sleep_for (20ms);

        ASSERT_TRUE (probe->connected());
        EXPECT_TRUE (probe->playAndRecord (30s));

        // The client ran silence in both servers until the signal, whole
        // periods in each, never more than real time allows since it started.
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - clientStarted);
        const auto preroll = findPreroll (rate, c.settings, c.settings, sound.left, sound.right, probe->recorded[0], probe->recorded[1], server->period,
                                          static_cast<long> (since.count() * 48 + server->period));

        if (probe->xrunsDuringTake() == 0 && probe->cyclesSkipped() == 0)
        {
            EXPECT_TRUE (preroll.has_value()) << "the take after rejoining differs from the reference";
        }

        // Stopped while it waits, it leaves at once.
        const auto rejoined = vaskel.everything().size();
        probe.reset();
        server->stop (stopSignal);
        ASSERT_TRUE (vaskel.waitForOutput ("waiting for it to come back", 5s, rejoined)) << vaskel.everything();
        std::this_thread::sleep_for (200ms);
        const auto stopAsked = std::chrono::steady_clock::now();
        vaskel.signal (SIGINT);
        EXPECT_EQ (vaskel.waitForExit (1s), 0) << vaskel.everything();
        EXPECT_LT (std::chrono::steady_clock::now() - stopAsked, 100ms);

        // A killed server leaves its entry in JACK's registry of servers, which
        // holds eight: a server of the same name takes the entry over, and
        // clears it when it stops as asked.
        if (stopSignal == SIGKILL)
            JackServer (name, server->period);
    }
}

TEST (HeadlessClient, LeavesInBoundedTimeWhenTheServerStopsAnswering)
{
    JackServer server;
    ASSERT_TRUE (server.ready) << server.problem;
    ChildProgram vaskel ({ VASKEL_APP_PATH, "--headless", "--server", server.name, "--name", "vaskel-under-test" });
    ASSERT_TRUE (vaskel.waitForOutput ("running", 10s)) << vaskel.everything();

    // A paused server never lets a client's close finish: the client gives
    // up on it, says so, and fails.
    server.pause (true);
    const auto stopAsked = std::chrono::steady_clock::now();
    vaskel.signal (SIGTERM);
    const auto status = vaskel.waitForExit (10s);
    const auto took = std::chrono::steady_clock::now() - stopAsked;
    server.pause (false);

    EXPECT_EQ (status, 1) << vaskel.everything();
    EXPECT_GE (took, 3s) << "a close has its time before the client gives up on it";
    EXPECT_LT (took, 6s);
    EXPECT_NE (vaskel.everything().find ("\nvaskel: the JACK server did not let the client go within 3 seconds; leaving without it\n"), std::string::npos)
        << vaskel.everything();
}

TEST (HeadlessClient, RefusesWithTheRenderersMessages)
{
    const std::string noServer = "vaskel-test-none-" + std::to_string (getpid());

    struct Case
    {
        std::vector<std::string> args;
        int status;
        bool sameAsRenderer;
    };

    const Case cases[] = {
        // The parser's tests hold every refusal; here the program says one.
        { { "--server", noServer }, 1, false },
        { { "--mix", "1.5" }, 2, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args[0]);
        std::vector<std::string> command { VASKEL_APP_PATH, "--headless" };
        command.insert (command.end(), c.args.begin(), c.args.end());

        const auto started = std::chrono::steady_clock::now();
        ChildProgram vaskel (command);
        EXPECT_EQ (vaskel.waitForExit (2s), c.status) << vaskel.everything();
        EXPECT_LT (std::chrono::steady_clock::now() - started, 2s);

        const auto& text = vaskel.everything();
        EXPECT_EQ (std::count (text.begin(), text.end(), '\n'), 1) << "one line: " << text;
        EXPECT_EQ (text.rfind ("vaskel: ", 0), 0u) << text;

        if (c.sameAsRenderer)
        {
            EXPECT_EQ (text.substr (8), render (c.args).substr (15)) << "the renderer says it otherwise";
        }
    }

    // No server was started for the name asked for.
    for (const auto& entry : std::filesystem::directory_iterator ("/dev/shm"))
        EXPECT_EQ (entry.path().filename().string().find (noServer), std::string::npos) << entry.path();

    ChildProgram noServerAgain ({ VASKEL_APP_PATH, "--headless", "--server", noServer });
    noServerAgain.waitForExit (2s);
    EXPECT_NE (noServerAgain.everything().find ("no JACK server \"" + noServer + "\" is running"), std::string::npos) << noServerAgain.everything();
    EXPECT_NE (noServerAgain.everything().find ("pw-jack"), std::string::npos);

    // A MIDI source that is not there, on a server that is.
    JackServer server;
    ASSERT_TRUE (server.ready) << server.problem;
    ChildProgram noSource ({ VASKEL_APP_PATH, "--headless", "--server", server.name, "--midi-from", "nobody" });
    EXPECT_EQ (noSource.waitForExit (5s), 1);
    EXPECT_NE (noSource.everything().find ("vaskel: no MIDI outputs of nobody to connect\n"), std::string::npos) << noSource.everything();
}

//==============================================================================
namespace
{
    /** The standalone's settings file in a home of its own: the JACK device,
        connected to the test's player and recorder, with the input unmuted. */
    void writeStandaloneSettings (const std::filesystem::path& home)
    {
        std::filesystem::create_directories (home / ".config");
        std::ofstream (home / ".config" / "Vaskel.settings")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            << "<PROPERTIES>\n"
            << "  <VALUE name=\"audioSetup\">\n"
            << "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"vaskel-test-rec\" audioInputDeviceName=\"vaskel-test-play\"\n"
            << "                 audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"256\"/>\n"
            << "  </VALUE>\n"
            << "  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n"
            << "</PROPERTIES>\n";
    }

}

namespace
{
    /** One take: a server, the standalone with its window, a recording. */
    void standaloneTake (int take, bool& again)
    {
        JackServer server;
        ASSERT_TRUE (server.ready) << server.problem;
        LiveTake live (server, signal(), recordedFrames);
        ASSERT_TRUE (live.probe.ok);

        TempFolder home;
        writeStandaloneSettings (home.path);
        ChildProgram vaskel ({ VASKEL_APP_PATH }, { { "HOME=" + home.path.string(), "JACK_DEFAULT_SERVER=" + server.name } });

        // The window: the framework's title bar and border around the editor at
        // its default size.
        const auto window = waitForWindow (nullptr, "Vaskel", 10s, vaskel.processId());
        ASSERT_TRUE (window.has_value());
        const auto editor = findEditor (*window);
        EXPECT_EQ (editor.width, 650);
        EXPECT_EQ (editor.height, 380);
        EXPECT_EQ (editor.headerHeight, 39) << "the header's 40 rows, the last blended with the line under it";
        EXPECT_EQ (window->at (window->width / 2, editor.top + 100), 0x1E1E1Eu) << "the palette's background";

        ASSERT_TRUE (live.playOnceConnected (10s)) << "the standalone did not connect to the test's ports: " << vaskel.everything();

        // The audio device may start before the window's knobs write their
        // starting values, so the silence before the signal ran partly at the
        // processor's own defaults and partly at the knobs' values; exactly when
        // the flanger's rate changed shows only in where its oscillator stands.
        live.align ("standalone", ReferenceSettings {}, knobStartValues, take, again);
    }
}

TEST (Standalone, PlaysThroughJackWithTheEditorInItsWindow)
{
    ASSERT_TRUE (internWindowManagerAtoms()) << "no display";
    playTakes (standaloneTake);
}

TEST (Standalone, OpensAtTwiceTheSizeOnADesktopAtScaleTwo)
{
    ScaledDisplay display;
    TempFolder home;
    ChildProgram vaskel ({ VASKEL_APP_PATH }, { { "HOME=" + home.path.string(), "DISPLAY=" + display.name, "JACK_DEFAULT_SERVER=vaskel-test-none" } });

    const auto window = waitForWindow (display.name.c_str(), "Vaskel", 15s, vaskel.processId());
    ASSERT_TRUE (window.has_value()) << vaskel.everything();
    const auto editor = findEditor (*window);
    EXPECT_EQ (editor.width, 1300);
    EXPECT_EQ (editor.height, 760);
    EXPECT_EQ (editor.headerHeight, 79) << "the header drawn at twice the resolution (the picture at scale 1 enlarged would give 78)";
}
