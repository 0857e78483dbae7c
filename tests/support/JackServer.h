#pragma once

#include "support/ChildProgram.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

/** A JACK server of the test's own: jackd with its dummy backend (no sound
    card), with real-time scheduling where the system grants it (as a live rig
    has it, and fewer missed periods on a busy machine), under a private name so that a user's own server is never touched.
    It is stopped when this object goes, and killed with the test process if
    that dies first. */
class JackServer
{
public:
    explicit JackServer (int framesPerPeriod = 256, int sampleRate = 48000)
        : JackServer ("vaskel-test-" + std::to_string (getpid()) + "-" + std::to_string (counter()++), framesPerPeriod, sampleRate)
    {
    }

    /** A server under a name given: one started again under the name of one
        that stopped. */
    JackServer (std::string serverName, int framesPerPeriod, int sampleRate = 48000)
        : name (std::move (serverName)),
          rate (sampleRate),
          period (framesPerPeriod),
          process (std::make_unique<ChildProgram> (std::vector<std::string> { "jackd", "--name", name, "-d", "dummy", "-r", std::to_string (rate), "-p", std::to_string (period) }))
    {
        waitUntilReady();
    }

    /** A server someone else runs (a private PipeWire, through its JACK
        library), at the period and rate it runs at. */
    struct Running
    {
    };

    JackServer (Running, std::string serverName)
        : name (std::move (serverName))
    {
        waitUntilReady();

        if (auto* client = open ("vaskel-test-ready"))
        {
            rate = static_cast<int> (jack_get_sample_rate (client));
            period = static_cast<int> (jack_get_buffer_size (client));
            jack_client_close (client);
        }
    }

    ~JackServer() { stop (SIGTERM); }

    /** Stops the server with a signal: SIGTERM as it is asked to stop,
        SIGKILL as when it dies. A paused server is woken first, or it would
        take the signal only when woken. */
    void stop (int signal)
    {
        if (process == nullptr)
            return;

        process->signal (SIGCONT);
        process->signal (signal);

        if (process->waitForExit (std::chrono::seconds (3)) < 0)
            process->signal (SIGKILL);

        process.reset();
    }

    /** Pauses the server (SIGSTOP), as a server that stops answering its
        clients, or wakes it. */
    void pause (bool paused)
    {
        if (process != nullptr)
            process->signal (paused ? SIGSTOP : SIGCONT);
    }

    /** Opens a client of this server, or nullptr. */
    jack_client_t* open (const std::string& clientName) const
    {
        jack_status_t status {};
        return jack_client_open (clientName.c_str(), static_cast<jack_options_t> (JackNoStartServer | JackServerName | JackUseExactName), &status, name.c_str());
    }

    /** The server's ports whose names start with the prefix. */
    std::vector<std::string> ports (const std::string& prefix) const
    {
        std::vector<std::string> found;

        if (auto* client = open ("vaskel-test-lister"))
        {
            if (auto** names = jack_get_ports (client, nullptr, nullptr, 0))
            {
                for (auto** p = names; *p != nullptr; ++p)
                    if (std::string (*p).rfind (prefix, 0) == 0)
                        found.emplace_back (*p);

                jack_free (static_cast<void*> (names));
            }

            jack_client_close (client);
        }

        return found;
    }

    const std::string name;
    int rate = 48000, period = 256;
    bool ready = false;

    /** Why the server is not ready, in jackd's own words when it ran one
        (a full registry of servers, for one, is only said there). */
    std::string problem;

private:
    /** Ready once a client can join it; the library's complaints while it
        cannot yet are no news. */
    void waitUntilReady()
    {
        jack_set_error_function ([] (const char*) {});
        jack_set_info_function ([] (const char*) {});

        for (int attempt = 0; attempt < 100 && ! ready; ++attempt)
        {
            jack_status_t status {};

            if (auto* probe = jack_client_open ("vaskel-test-ready", static_cast<jack_options_t> (JackNoStartServer | JackServerName), &status, name.c_str()))
            {
                jack_client_close (probe);
                ready = true;
            }
            else
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            }
        }

        if (ready)
            return;

        problem = "no JACK server \"" + name + "\" to join";

        if (process != nullptr)
        {
            process->waitForExit (std::chrono::seconds (1));
            problem = "jackd did not start: " + process->everything();
        }
    }

    static std::atomic<int>& counter()
    {
        static std::atomic<int> n { 0 };
        return n;
    }

    std::unique_ptr<ChildProgram> process;
};

//==============================================================================
/** Two clients of a test server: `play` sends a stereo signal into whatever
    its outputs are connected to, from one period on, and `rec` records its
    inputs from that same period, which it runs in after `play` and the client
    between them. Both count the frames they process rather than read the
    server's clock, which jumps when the server falls behind, so the recording
    lines up with the signal sample for sample. Until then `play` sends silence.
    `play` also sends MIDI messages on its port midi_out, each at its frame of
    the signal, in the same period as the signal's frame. */
class JackProbe
{
public:
    /** A MIDI message at a frame of the signal. */
    struct Message
    {
        size_t frame;
        unsigned char bytes[3];
    };

    JackProbe (const JackServer& server, std::vector<float> leftIn, std::vector<float> rightIn, int framesToRecord, std::vector<Message> messagesToSend = {})
        : left (std::move (leftIn)),
          right (std::move (rightIn)),
          messages (std::move (messagesToSend))
    {
        recorded[0].assign (static_cast<size_t> (framesToRecord), 0.0f);
        recorded[1].assign (static_cast<size_t> (framesToRecord), 0.0f);
        player = server.open ("vaskel-test-play");
        recorder = server.open ("vaskel-test-rec");

        if (player == nullptr || recorder == nullptr)
            return;

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto n = std::to_string (ch + 1);
            outs[ch] = jack_port_register (player, ("out_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            ins[ch] = jack_port_register (recorder, ("in_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        }

        midiOut = jack_port_register (player, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback (player, playCallback, this);
        jack_set_xrun_callback (player, xrunCallback, this);
        jack_set_process_callback (recorder, recordCallback, this);
        ok = jack_activate (player) == 0 && jack_activate (recorder) == 0;
    }

    ~JackProbe()
    {
        for (auto* c : { player, recorder })
            if (c != nullptr)
                jack_client_close (c);
    }

    /** Whether both channels of play and of rec are connected to something,
        and midi_out too when there are messages to send. */
    bool connected() const
    {
        return jack_port_connected (outs[0]) > 0 && jack_port_connected (outs[1]) > 0 && jack_port_connected (ins[0]) > 0 && jack_port_connected (ins[1]) > 0 && (messages.empty() || jack_port_connected (midiOut) > 0);
    }

    /** Messages that did not fit into their period's MIDI buffer. */
    int messagesLost() const { return lost.load(); }

    /** Connects two ports of the server by name. */
    bool connect (const std::string& from, const std::string& to) const { return jack_connect (player, from.c_str(), to.c_str()) == 0; }

    /** The server's frame clock now. */
    jack_nframes_t now() const { return jack_frame_time (player); }

    /** Starts the signal at the next period; returns once the recording is full
        or the time is up. */
    bool playAndRecord (std::chrono::milliseconds timeout)
    {
        armed.store (true);
        const auto end = std::chrono::steady_clock::now() + timeout;

        while (! done.load())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        return true;
    }

    /** The xruns the server reported since the signal was asked for: a period
        some client missed, so the take is not whole. */
    int xrunsDuringTake() const { return xruns.load(); }

    /** The periods the graph went on without running play or rec, seen in
        the server's frame clock: a gap in the signal or the recording that no
        xrun may report (a PipeWire graph drops a cycle so). */
    int cyclesSkipped() const { return skipped.load(); }

    /** The frame clock at the period the signal started in. */
    jack_nframes_t signalStart() const { return start.load(); }

    bool ok = false;
    std::vector<float> recorded[2];

private:
    static int playCallback (jack_nframes_t frames, void* arg)
    {
        auto& p = *static_cast<JackProbe*> (arg);
        const auto cycle = jack_last_frame_time (p.player);

        if (p.armed.load() && ! p.started.load())
        {
            p.start.store (cycle);
            p.started.store (true);
        }

        const auto started = p.started.load();

        if (started && p.played > 0 && cycle != p.lastCycle + frames)
            p.skipped.fetch_add (1);

        p.lastCycle = cycle;

        for (int ch = 0; ch < 2; ++ch)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (p.outs[ch], frames));
            const auto& signal = ch == 0 ? p.left : p.right;

            for (jack_nframes_t i = 0; i < frames; ++i)
            {
                const auto index = p.played + i;
                out[i] = started && index < signal.size() ? signal[index] : 0.0f;
            }
        }

        auto* midi = jack_port_get_buffer (p.midiOut, frames);
        jack_midi_clear_buffer (midi);

        for (; started && p.nextMessage < p.messages.size() && p.messages[p.nextMessage].frame < p.played + frames; ++p.nextMessage)
        {
            const auto& m = p.messages[p.nextMessage];

            if (jack_midi_event_write (midi, static_cast<jack_nframes_t> (m.frame - p.played), m.bytes, 3) != 0)
                p.lost.fetch_add (1);
        }

        if (started)
            p.played += frames;

        return 0;
    }

    static int xrunCallback (void* arg)
    {
        auto& p = *static_cast<JackProbe*> (arg);

        if (p.armed.load())
            p.xruns.fetch_add (1);

        return 0;
    }

    static int recordCallback (jack_nframes_t frames, void* arg)
    {
        auto& p = *static_cast<JackProbe*> (arg);

        if (! p.started.load() || p.done.load())
            return 0;

        // A period rec was not run in is missing from the recording.
        const auto cycle = jack_last_frame_time (p.recorder);

        if (p.captured > 0 && cycle != p.lastRecordedCycle + frames)
            p.skipped.fetch_add (1);

        p.lastRecordedCycle = cycle;

        const auto length = p.recorded[0].size();

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* in = static_cast<const float*> (jack_port_get_buffer (p.ins[ch], frames));

            for (jack_nframes_t i = 0; i < frames && p.captured + i < length; ++i)
                p.recorded[ch][p.captured + i] = in[i];
        }

        p.captured += frames;

        if (p.captured >= length)
            p.done.store (true);

        return 0;
    }

    std::vector<float> left, right;
    std::vector<Message> messages; // in time order
    jack_client_t* player = nullptr;
    jack_client_t* recorder = nullptr;
    jack_port_t* outs[2] {};
    jack_port_t* ins[2] {};
    jack_port_t* midiOut = nullptr;
    std::atomic<bool> armed { false }, started { false }, done { false };
    std::atomic<jack_nframes_t> start { 0 };
    std::atomic<int> xruns { 0 }, lost { 0 }, skipped { 0 };
    size_t played = 0;                    // by play's thread alone
    size_t nextMessage = 0;               // by play's thread alone
    jack_nframes_t lastCycle = 0;         // by play's thread alone
    jack_nframes_t lastRecordedCycle = 0; // by rec's thread alone
    size_t captured = 0;                  // by rec's thread alone
};
