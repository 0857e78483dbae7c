#include "LiveClient.h"

#include "Failure.h"
#include "LivePeriod.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <iostream>
#include <thread>

//==============================================================================
namespace
{
    void say (const juce::String& line) { std::cout << "vaskel: " << line << std::endl; }
    void warn (const juce::String& line) { std::cerr << "vaskel: " << line << std::endl; }

    void quiet (const char*) {}

    /** Whether a step went through; a step the server refuses is tried again
        at the next turn of the wait. */
    template <typename Step>
    bool wentThrough (Step&& step)
    {
        try
        {
            step();
            return true;
        }
        catch (const cli::Failure&)
        {
            return false;
        }
    }
}

//==============================================================================
/** Stops and closes a client's handle on a thread of its own, so that the
    main thread keeps answering signals while it waits for a server, and
    can give up on a close that never ends. */
class LiveClient::Closing final
{
public:
    Closing (ClientHandle handle, bool deactivate)
        : closer ([h = std::move (handle), deactivate, this]() mutable
                  {
                      if (deactivate)
                          h.get_deleter().jack->deactivate (h.get());

                      h.reset();
                      closed.set_value(); })
    {
    }

    ~Closing() { closer.join(); }

    /** Whether the close is over, waiting for it at most the time given. */
    bool doneWithin (std::chrono::milliseconds time) const { return finished.wait_for (time) == std::future_status::ready; }

private:
    std::promise<void> closed;
    std::future<void> finished { closed.get_future() };
    std::thread closer;
};

//==============================================================================
LiveClient::LiveClient (const JackLibrary& library, const HeadlessOptions& o)
    : jack (library),
      options (o),
      map (o.midi),
      handle (nullptr, Closer { &library })
{
    // The library's own messages would bury ours; every failure is reported here.
    jack.setErrorFunction (quiet);
    jack.setInfoFunction (quiet);
    options.settings.applyTo (processor);
    join();

    try
    {
        const auto clientName = juce::String (jack.portName (inputs[0])).upToFirstOccurrenceOf (":", false, false);
        say ("JACK client \"" + clientName + "\" on server \"" + serverName() + "\": " + describeServer());
        say ("settings: " + options.settings.describe());
        say ("MIDI control on midi_in: " + options.midi.describe());
        connectAll (true);
    }
    catch (...)
    {
        close (false);
        throw;
    }
}

LiveClient::~LiveClient()
{
    // Left by a failure's way out rather than by runUntil().
    close (false);
}

int LiveClient::process (jack_nframes_t frames, void* arg) VASKEL_NONBLOCKING
{
    auto& c = *static_cast<LiveClient*> (arg);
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

int LiveClient::xrun (void* arg)
{
    static_cast<LiveClient*> (arg)->xruns.fetch_add (1, std::memory_order_relaxed);
    return 0;
}

void LiveClient::shutdown (void* arg) { static_cast<LiveClient*> (arg)->serverGone.store (true); }

/** Opens the client on the server, with its ports, the effect prepared
    for the server's rate and period, and activates it; else throws,
    leaving no client open. */
void LiveClient::join()
{
    try
    {
        open();
    }
    catch (...)
    {
        close (false);
        throw;
    }
}

/** join() itself, which may leave the client open when it fails. */
void LiveClient::open()
{
    jack_status_t status {};
    const auto openOptions = static_cast<jack_options_t> (JackNoStartServer | (options.server.isNotEmpty() ? JackServerName : 0));
    handle.reset (jack.clientOpen (options.name.toRawUTF8(), openOptions, &status, options.server.toRawUTF8()));

    if (handle == nullptr)
    {
        if ((status & JackServerFailed) != 0)
            throw cli::Failure ("no JACK server \"" + serverName() + "\" is running: start one (for example: jackd -d alsa), or under PipeWire run: pw-jack vaskel --headless");

        throw cli::Failure ("the JACK server \"" + serverName() + "\" refused the client \"" + options.name + "\" (status 0x" + juce::String::toHexString (static_cast<int> (status)) + ")");
    }

    for (int ch = 0; ch < channelCount; ++ch)
    {
        const auto n = juce::String (ch + 1);
        inputs[ch] = jack.portRegister (handle.get(), ("in_" + n).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        outputs[ch] = jack.portRegister (handle.get(), ("out_" + n).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);

        if (inputs[ch] == nullptr || outputs[ch] == nullptr)
            throw cli::Failure ("could not register the client's ports");
    }

    midiInput = jack.portRegister (handle.get(), "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);

    if (midiInput == nullptr)
        throw cli::Failure ("could not register the client's ports");

    processor.prepareToPlay (jack.getSampleRate (handle.get()), static_cast<int> (jack.getBufferSize (handle.get())));
    serverGone = false;
    jack.setProcessCallback (handle.get(), process, this);
    jack.setXrunCallback (handle.get(), xrun, this);
    jack.onShutdown (handle.get(), shutdown, this);

    if (jack.activate (handle.get()) != 0)
        throw cli::Failure ("the JACK server did not activate the client");
}

/** The ports a --from, --to or --midi-from names: a client's ports of the
    type and direction, in order, or the port names given. */
juce::StringArray LiveClient::resolvePorts (const juce::String& named, const char* type, unsigned long flags) const
{
    if (named.containsChar (':'))
        return juce::StringArray::fromTokens (named, ",", "");

    juce::StringArray found;

    if (auto** ports = jack.getPorts (handle.get(), nullptr, type, flags))
    {
        for (auto** p = ports; *p != nullptr; ++p)
            if (juce::String (*p).startsWith (named + ":"))
                found.add (*p);

        jack.free (static_cast<void*> (ports));
    }

    return found;
}

/** Connects our ports to the named ones, in order; their last serves the
    rest of ours. Says each connection made when asked to. */
void LiveClient::connect (const Connection& to, bool report) const
{
    if (to.named.isEmpty())
        return;

    const auto theirs = resolvePorts (to.named, to.type, to.ourInputs ? JackPortIsOutput : JackPortIsInput);

    if (theirs.isEmpty())
        throw cli::Failure ("no " + juce::String (to.kind) + (to.ourInputs ? " outputs" : " inputs") + " of " + to.named + " to connect");

    for (size_t i = 0; i < to.ours.size(); ++i)
    {
        const auto their = theirs[juce::jmin (static_cast<int> (i), theirs.size() - 1)];
        const auto* ours = jack.portName (to.ours[i]);
        const auto status = to.ourInputs ? jack.connect (handle.get(), their.toRawUTF8(), ours)
                                         : jack.connect (handle.get(), ours, their.toRawUTF8());

        if (status != 0 && status != EEXIST)
            throw cli::Failure ("could not connect " + juce::String (ours) + (to.ourInputs ? " from " : " to ") + their);

        if (report)
            say (juce::String (ours) + (to.ourInputs ? " <- " : " -> ") + their);
    }
}

/** Makes every connection the options ask for. */
void LiveClient::connectAll (bool report) const
{
    const Connection connections[] = {
        { options.from, { inputs[0], inputs[1] }, "audio", JACK_DEFAULT_AUDIO_TYPE, true },
        { options.to, { outputs[0], outputs[1] }, "audio", JACK_DEFAULT_AUDIO_TYPE, false },
        { options.midiFrom, { midiInput }, "MIDI", JACK_DEFAULT_MIDI_TYPE, true },
    };

    for (const auto& connection : connections)
        connect (connection, report);
}

/** The server as the client's lines name it. */
juce::String LiveClient::serverName() const { return options.server.isNotEmpty() ? options.server : juce::String ("default"); }

/** The server's rate and period, as the client says them. */
juce::String LiveClient::describeServer() const
{
    const auto rate = jack.getSampleRate (handle.get());
    const auto period = jack.getBufferSize (handle.get());
    return juce::String (rate) + " Hz, " + juce::String (period) + " frames per period (" + juce::String (1000.0 * period / rate, 1) + " ms)";
}

int LiveClient::runUntil (const sigset_t& stopSignals)
{
    say ("running; Ctrl+C stops");

    int exitStatus = cli::exitOk;
    const timespec poll { 0, 100 * 1000 * 1000 };
    bool rejoining = false; // back in the graph, its connections still to make

    while (sigtimedwait (&stopSignals, nullptr, &poll) <= 0)
    {
        if (closing == nullptr && serverGone.load())
        {
            if (! options.reconnect)
            {
                warn ("the JACK server stopped");
                exitStatus = cli::exitFailure;
                break;
            }

            say ("the JACK server stopped; waiting for it to come back");
            closing = std::make_unique<Closing> (std::move (handle), false);
            rejoining = false;
        }

        // Once the old client is closed, a try at each turn of the wait, as
        // quiet as the library is made to be: a server that is starting may
        // refuse a client for a moment.
        if (closing != nullptr && closing->doneWithin (std::chrono::milliseconds (0)))
        {
            if (! wentThrough ([this]
                               { join(); }))
                continue;

            closing.reset();
            rejoining = true;
        }

        // The clients it connects to may come back after it.
        if (rejoining && wentThrough ([this]
                                      { connectAll (false); }))
        {
            rejoining = false;
            say ("rejoined the JACK server \"" + serverName() + "\": " + describeServer() + "; connections restored");
        }
    }

    leave();
    return exitStatus;
}

/** Closes the client, after a close already under way, each in bounded
    time: a close that does not end within it ends the process, with a line
    that says so, as its thread can be neither joined nor left running
    while the objects it uses go. */
void LiveClient::close (bool deactivate)
{
    const auto awaitClosing = [this]
    {
        if (closing == nullptr)
            return;

        if (! closing->doneWithin (longestClose))
        {
            warn ("the JACK server did not let the client go within " + juce::String (longestClose.count()) + " seconds; leaving without it");
            std::_Exit (cli::exitFailure);
        }

        closing.reset();
    };

    awaitClosing();

    if (handle != nullptr)
    {
        closing = std::make_unique<Closing> (std::move (handle), deactivate);
        awaitClosing();
    }
}

/** Stops the audio, closes the client and says what the audio thread saw. */
void LiveClient::leave()
{
    close (! serverGone.load());
    processor.releaseResources();
    say ("stopped; xruns seen: " + juce::String (xruns.load()) + "; MIDI changes applied: " + juce::String (changes.load()));
}
