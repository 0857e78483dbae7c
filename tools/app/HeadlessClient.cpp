#include "HeadlessClient.h"

#include "HeadlessOptions.h"
#include "JackLibrary.h"
#include "LivePeriod.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

//==============================================================================
namespace
{
    constexpr int channelCount = 2;

    void say (const juce::String& line) { std::cout << "vaskel: " << line << std::endl; }
    int complain (const juce::String& line, int status)
    {
        std::cerr << "vaskel: " << line << std::endl;
        return status;
    }

    /** The effect and what the JACK threads share with the main thread. */
    struct Client
    {
        const JackLibrary& jack;
        jack_client_t* handle = nullptr;
        jack_port_t* inputs[channelCount] {};
        jack_port_t* outputs[channelCount] {};
        jack_port_t* midiInput = nullptr;
        VaskelProcessor processor;
        MidiMap map;
        juce::MidiBuffer noMidi;
        std::atomic<int> xruns { 0 }, changes { 0 };
        std::atomic<bool> serverGone { false };

        explicit Client (const JackLibrary& j)
            : jack (j)
        {}

        ~Client()
        {
            if (handle != nullptr)
                jack.clientClose (handle);
        }

        static int process (jack_nframes_t frames, void* arg) VASKEL_NONBLOCKING
        {
            auto& c = *static_cast<Client*> (arg);
            float* channels[channelCount] {};

            // JACK hands separate input and output buffers; the effect runs in
            // place on the outputs.
            for (int ch = 0; ch < channelCount; ++ch)
            {
                const auto* in = static_cast<const float*> (c.jack.portGetBuffer (c.inputs[ch], frames));
                channels[ch] = static_cast<float*> (c.jack.portGetBuffer (c.outputs[ch], frames));

                if (in != channels[ch])
                    std::memcpy (channels[ch], in, sizeof (float) * frames);
            }

            auto* midi = c.jack.portGetBuffer (c.midiInput, frames);
            const auto messages = static_cast<int> (c.jack.midiGetEventCount (midi));
            const auto applied = runPeriod (c.processor, c.noMidi, c.map, channels, channelCount, static_cast<int> (frames), messages, [&] (int i)
                                            {
                                                jack_midi_event_t event {};
                                                c.jack.midiEventGet (&event, midi, static_cast<juce::uint32> (i));
                                                return TimedMessage { event.time, event.buffer, event.size }; });

            if (applied > 0)
                c.changes.fetch_add (applied, std::memory_order_relaxed);

            return 0;
        }

        static int xrun (void* arg)
        {
            static_cast<Client*> (arg)->xruns.fetch_add (1, std::memory_order_relaxed);
            return 0;
        }

        static void shutdown (void* arg) { static_cast<Client*> (arg)->serverGone.store (true); }
    };

    void quiet (const char*) {}

    /** The ports a --from, --to or --midi-from names: a client's ports of the
        type and direction, in order, or the port names given. */
    juce::StringArray resolvePorts (const Client& c, const juce::String& named, const char* type, unsigned long flags)
    {
        if (named.containsChar (':'))
            return juce::StringArray::fromTokens (named, ",", "");

        juce::StringArray found;

        if (auto** ports = c.jack.getPorts (c.handle, nullptr, type, flags))
        {
            for (auto** p = ports; *p != nullptr; ++p)
                if (juce::String (*p).startsWith (named + ":"))
                    found.add (*p);

            c.jack.free (static_cast<void*> (ports));
        }

        return found;
    }

    /** What --from, --to or --midi-from connects: our ports, of which kind,
        and whether they are our inputs. */
    struct Connection
    {
        const juce::String& named;
        std::vector<jack_port_t*> ours;
        const char* kind; // "audio" or "MIDI"
        const char* type;
        bool ourInputs;
    };

    /** Connects our ports to the named ones, in order; their last serves the
        rest of ours. Says each connection made when asked to. */
    std::optional<juce::String> connect (const Client& c, const Connection& to, bool report)
    {
        if (to.named.isEmpty())
            return std::nullopt;

        const auto theirs = resolvePorts (c, to.named, to.type, to.ourInputs ? JackPortIsOutput : JackPortIsInput);

        if (theirs.isEmpty())
            return "no " + juce::String (to.kind) + (to.ourInputs ? " outputs" : " inputs") + " of " + to.named + " to connect";

        for (size_t i = 0; i < to.ours.size(); ++i)
        {
            const auto their = theirs[juce::jmin (static_cast<int> (i), theirs.size() - 1)];
            const auto* ours = c.jack.portName (to.ours[i]);
            const auto status = to.ourInputs ? c.jack.connect (c.handle, their.toRawUTF8(), ours)
                                             : c.jack.connect (c.handle, ours, their.toRawUTF8());

            if (status != 0 && status != EEXIST)
                return "could not connect " + juce::String (ours) + (to.ourInputs ? " from " : " to ") + their;

            if (report)
                say (juce::String (ours) + (to.ourInputs ? " <- " : " -> ") + their);
        }

        return std::nullopt;
    }

    /** Makes every connection the options ask for. */
    std::optional<juce::String> connectAll (const Client& c, const HeadlessOptions& options, bool report)
    {
        const Connection connections[] = {
            { options.from, { c.inputs[0], c.inputs[1] }, "audio", JACK_DEFAULT_AUDIO_TYPE, true },
            { options.to, { c.outputs[0], c.outputs[1] }, "audio", JACK_DEFAULT_AUDIO_TYPE, false },
            { options.midiFrom, { c.midiInput }, "MIDI", JACK_DEFAULT_MIDI_TYPE, true },
        };

        for (const auto& connection : connections)
            if (auto error = connect (c, connection, report))
                return error;

        return std::nullopt;
    }

    /** The server as the client's lines name it. */
    juce::String serverNameOf (const HeadlessOptions& options) { return options.server.isNotEmpty() ? options.server : juce::String ("default"); }

    /** join() itself, which may leave the client open when it fails. */
    std::optional<juce::String> tryToJoin (Client& c, const HeadlessOptions& options)
    {
        const auto& jack = c.jack;
        const auto serverName = serverNameOf (options);
        jack_status_t status {};
        const auto openOptions = static_cast<jack_options_t> (JackNoStartServer | (options.server.isNotEmpty() ? JackServerName : 0));
        c.handle = jack.clientOpen (options.name.toRawUTF8(), openOptions, &status, options.server.toRawUTF8());

        if (c.handle == nullptr)
        {
            if ((status & JackServerFailed) != 0)
                return "no JACK server \"" + serverName + "\" is running: start one (for example: jackd -d alsa), or under PipeWire run: pw-jack vaskel --headless";

            return "the JACK server \"" + serverName + "\" refused the client \"" + options.name + "\" (status 0x" + juce::String::toHexString (static_cast<int> (status)) + ")";
        }

        for (int ch = 0; ch < channelCount; ++ch)
        {
            const auto n = juce::String (ch + 1);
            c.inputs[ch] = jack.portRegister (c.handle, ("in_" + n).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            c.outputs[ch] = jack.portRegister (c.handle, ("out_" + n).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);

            if (c.inputs[ch] == nullptr || c.outputs[ch] == nullptr)
                return "could not register the client's ports";
        }

        c.midiInput = jack.portRegister (c.handle, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);

        if (c.midiInput == nullptr)
            return "could not register the client's ports";

        c.processor.prepareToPlay (jack.getSampleRate (c.handle), static_cast<int> (jack.getBufferSize (c.handle)));
        c.serverGone = false;
        jack.setProcessCallback (c.handle, Client::process, &c);
        jack.setXrunCallback (c.handle, Client::xrun, &c);
        jack.onShutdown (c.handle, Client::shutdown, &c);

        if (jack.activate (c.handle) != 0)
            return "the JACK server did not activate the client";

        return std::nullopt;
    }

    /** Opens the client on the server, with its ports, the effect prepared
        for the server's rate and period, and activates it; else says why not,
        leaving no client open. */
    std::optional<juce::String> join (Client& c, const HeadlessOptions& options)
    {
        auto refused = tryToJoin (c, options);

        if (refused && c.handle != nullptr)
            c.jack.clientClose (std::exchange (c.handle, nullptr));

        return refused;
    }

    /** The server's rate and period, as the client says them. */
    juce::String describeServer (const Client& c)
    {
        const auto rate = c.jack.getSampleRate (c.handle);
        const auto period = c.jack.getBufferSize (c.handle);
        return juce::String (rate) + " Hz, " + juce::String (period) + " frames per period (" + juce::String (1000.0 * period / rate, 1) + " ms)";
    }

    /** Closes the handle of a client whose server has gone, on a thread of its
        own: some JACK versions block there, and the main thread must keep
        answering signals. */
    class Leaving final
    {
    public:
        Leaving (const JackLibrary& jack, jack_client_t* handle)
            : closer ([&jack, handle, this]
                      {
                          jack.clientClose (handle);
                          closed = true; })
        {
        }

        ~Leaving()
        {
            // A close that does not return at once is left behind as the
            // process ends.
            for (int wait = 0; wait < 50 && ! closed; ++wait)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            if (closed)
                closer.join();
            else
                closer.detach();
        }

        bool done() const { return closed; }

    private:
        std::atomic<bool> closed { false };
        std::thread closer;
    };
}

int runHeadless (const juce::StringArray& args)
{
    HeadlessOptions options;

    if (auto error = HeadlessOptions::parse (args, options))
        return complain (*error, cli::exitUsage);

    if (cli::answeredHelpOrVersion (options.help, options.version, "vaskel", HeadlessOptions::helpText))
        return cli::exitOk;

    for (const auto& note : options.settings.notes)
        complain (note, 0);

    const auto* jack = JackLibrary::get();

    if (jack == nullptr)
        return complain ("the JACK library (libjack.so.0) is not installed: install libjack-jackd2-0, or pipewire-jack and run pw-jack vaskel --headless", cli::exitFailure);

    // The JACK threads inherit this mask, so the signals reach only the wait below.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);

    // The library's own messages would bury ours; every failure is reported here.
    jack->setErrorFunction (quiet);
    jack->setInfoFunction (quiet);

    auto client = std::make_unique<Client> (*jack);
    client->map = options.midi;
    options.settings.applyTo (client->processor);
    const auto serverName = serverNameOf (options);

    if (auto refused = join (*client, options))
        return complain (*refused, cli::exitFailure);

    const auto clientName = juce::String (jack->portName (client->inputs[0])).upToFirstOccurrenceOf (":", false, false);
    say ("JACK client \"" + clientName + "\" on server \"" + serverName + "\": " + describeServer (*client));
    say ("settings: " + options.settings.describe());
    say ("MIDI control on midi_in: " + options.midi.describe());

    if (auto error = connectAll (*client, options, true))
    {
        jack->deactivate (client->handle);
        return complain (*error, cli::exitFailure);
    }

    say ("running; Ctrl+C stops");

    int exitStatus = cli::exitOk;
    const timespec poll { 0, 100 * 1000 * 1000 };
    std::unique_ptr<Leaving> leaving;
    bool rejoining = false; // back in the graph, its connections still to make

    for (;;)
    {
        if (sigtimedwait (&stopSignals, nullptr, &poll) > 0)
            break;

        if (leaving == nullptr && client->serverGone.load())
        {
            if (! options.reconnect)
            {
                complain ("the JACK server stopped", 0);
                exitStatus = cli::exitFailure;
                break;
            }

            say ("the JACK server stopped; waiting for it to come back");
            leaving = std::make_unique<Leaving> (*jack, std::exchange (client->handle, nullptr));
            rejoining = false;
        }

        // Once the old client is closed, a try at each turn of the wait, as
        // quiet as the library is made to be: a server that is starting may
        // refuse a client for a moment.
        if (leaving != nullptr && leaving->done())
        {
            if (join (*client, options))
                continue;

            leaving.reset();
            rejoining = true;
        }

        // The clients it connects to may come back after it.
        if (rejoining && ! connectAll (*client, options, false))
        {
            rejoining = false;
            say ("rejoined the JACK server \"" + serverName + "\": " + describeServer (*client) + "; connections restored");
        }
    }

    if (client->handle != nullptr && ! client->serverGone.load())
        jack->deactivate (client->handle);

    // A handle whose server is gone is closed, if at all, by its own thread.
    if (client->serverGone.load() && leaving == nullptr)
        leaving = std::make_unique<Leaving> (*jack, std::exchange (client->handle, nullptr));

    client->processor.releaseResources();
    const auto xruns = client->xruns.load();
    const auto changes = client->changes.load();
    client.reset();
    say ("stopped; xruns seen: " + juce::String (xruns) + "; MIDI changes applied: " + juce::String (changes));
    return exitStatus;
}
