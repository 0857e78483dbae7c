#pragma once

#include "HeadlessOptions.h"
#include "JackLibrary.h"
#include "MidiMap.h"
#include "VaskelProcessor.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <vector>

/** The effect as a JACK client: its handle and ports on the server, the
    connections the options ask for, the MIDI map its audio thread reads,
    and the wait that rejoins a server that comes back. */
class LiveClient final
{
public:
    /** Joins the server and makes the connections; throws cli::Failure,
        leaving no client open, when it cannot. */
    LiveClient (const JackLibrary& library, const HeadlessOptions& options);
    ~LiveClient();

    LiveClient (const LiveClient&) = delete;
    LiveClient& operator= (const LiveClient&) = delete;

    /** Plays until a stop signal (exit status 0) or the server's end
        without --reconnect (1), then leaves the server and says what it
        saw. */
    int runUntil (const sigset_t& stopSignals);

    /** How long a close may take before the client leaves without it: a
        server that has stopped answering, and some JACK versions after a
        server's end, never finish one. */
    static constexpr std::chrono::seconds longestClose { 3 };

private:
    static constexpr int channelCount = 2;

    /** What --from, --to or --midi-from connects: our ports, of which
        kind, and whether they are our inputs. */
    struct Connection
    {
        const juce::String& named;
        std::vector<jack_port_t*> ours;
        const char* kind; // "audio" or "MIDI"
        const char* type;
        bool ourInputs;
    };

    /** A client's handle, closed when it goes. */
    struct Closer
    {
        const JackLibrary* jack;
        void operator() (jack_client_t* client) const { jack->clientClose (client); }
    };

    using ClientHandle = std::unique_ptr<jack_client_t, Closer>;

    class Closing;

    static int process (jack_nframes_t frames, void* arg) VASKEL_NONBLOCKING;
    static int xrun (void* arg);
    static void shutdown (void* arg);

    void join();
    void open();
    juce::StringArray resolvePorts (const juce::String& named, const char* type, unsigned long flags) const;
    void connect (const Connection& to, bool report) const;
    void connectAll (bool report) const;
    juce::String serverName() const;
    juce::String describeServer() const;
    void close (bool deactivate);
    void leave();

    const JackLibrary& jack;
    const HeadlessOptions& options;
    VaskelProcessor processor;
    MidiMap map;
    juce::MidiBuffer noMidi;
    std::atomic<int> xruns { 0 }, changes { 0 };
    std::atomic<bool> serverGone { false };
    jack_port_t* inputs[channelCount] {};
    jack_port_t* outputs[channelCount] {};
    jack_port_t* midiInput = nullptr;

    // Closed before what its callbacks use goes.
    ClientHandle handle;
    std::unique_ptr<Closing> closing;
};
