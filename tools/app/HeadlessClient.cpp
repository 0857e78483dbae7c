#include "HeadlessClient.h"

#include "HeadlessOptions.h"
#include "JackLibrary.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <vector>

//==============================================================================
namespace
{
    constexpr int numChannels = 2;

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
        jack_port_t* inputs[numChannels] {};
        jack_port_t* outputs[numChannels] {};
        VaskelProcessor processor;
        juce::MidiBuffer midi;
        std::atomic<int> xruns { 0 };
        std::atomic<bool> serverGone { false };

        explicit Client (const JackLibrary& j)
            : jack (j)
        {}

        ~Client()
        {
            if (handle != nullptr)
                jack.clientClose (handle);
        }

        static int process (jack_nframes_t frames, void* arg)
        {
            auto& c = *static_cast<Client*> (arg);
            float* channels[numChannels] {};

            // JACK hands separate input and output buffers; the effect runs in
            // place on the outputs.
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto* in = static_cast<const float*> (c.jack.portGetBuffer (c.inputs[ch], frames));
                channels[ch] = static_cast<float*> (c.jack.portGetBuffer (c.outputs[ch], frames));

                if (in != channels[ch])
                    std::memcpy (channels[ch], in, sizeof (float) * frames);
            }

            juce::AudioBuffer<float> buffer (channels, numChannels, static_cast<int> (frames));
            c.processor.processBlock (buffer, c.midi);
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

    /** The ports a --from or --to names: a client's audio ports of the given
        direction, in order, or the port names given. */
    juce::StringArray resolvePorts (const Client& c, const juce::String& spec, unsigned long flags)
    {
        if (spec.containsChar (':'))
            return juce::StringArray::fromTokens (spec, ",", "");

        juce::StringArray found;

        if (auto** ports = c.jack.getPorts (c.handle, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags))
        {
            for (auto** p = ports; *p != nullptr; ++p)
                if (juce::String (*p).startsWith (spec + ":"))
                    found.add (*p);

            c.jack.free (static_cast<void*> (ports));
        }

        return found;
    }

    /** Connects our ports to the named ones; a single port serves both channels. */
    std::optional<juce::String> connect (const Client& c, const juce::String& spec, bool ourInputs)
    {
        if (spec.isEmpty())
            return std::nullopt;

        auto theirs = resolvePorts (c, spec, ourInputs ? JackPortIsOutput : JackPortIsInput);

        if (theirs.isEmpty())
            return "no audio " + juce::String (ourInputs ? "outputs" : "inputs") + " of " + spec + " to connect";

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto their = theirs[juce::jmin (ch, theirs.size() - 1)];
            const auto* ours = c.jack.portName (ourInputs ? c.inputs[ch] : c.outputs[ch]);
            const auto status = ourInputs ? c.jack.connect (c.handle, their.toRawUTF8(), ours)
                                          : c.jack.connect (c.handle, ours, their.toRawUTF8());

            if (status != 0 && status != EEXIST)
                return "could not connect " + juce::String (ours) + (ourInputs ? " from " : " to ") + their;

            say (juce::String (ours) + (ourInputs ? " <- " : " -> ") + their);
        }

        return std::nullopt;
    }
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
    const auto serverName = options.server.isNotEmpty() ? options.server : juce::String ("default");
    jack_status_t status {};
    const auto openOptions = static_cast<jack_options_t> (JackNoStartServer | (options.server.isNotEmpty() ? JackServerName : 0));
    client->handle = jack->clientOpen (options.name.toRawUTF8(), openOptions, &status, options.server.toRawUTF8());

    if (client->handle == nullptr)
    {
        if ((status & JackServerFailed) != 0)
            return complain ("no JACK server \"" + serverName + "\" is running: start one (for example: jackd -d alsa), or under PipeWire run: pw-jack vaskel --headless", cli::exitFailure);

        return complain ("the JACK server \"" + serverName + "\" refused the client \"" + options.name + "\" (status 0x" + juce::String::toHexString (static_cast<int> (status)) + ")", cli::exitFailure);
    }

    const auto rate = jack->getSampleRate (client->handle);
    const auto period = jack->getBufferSize (client->handle);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto n = juce::String (ch + 1);
        client->inputs[ch] = jack->portRegister (client->handle, ("in_" + n).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        client->outputs[ch] = jack->portRegister (client->handle, ("out_" + n).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);

        if (client->inputs[ch] == nullptr || client->outputs[ch] == nullptr)
            return complain ("could not register the client's ports", cli::exitFailure);
    }

    options.settings.applyTo (client->processor);
    client->processor.prepareToPlay (rate, static_cast<int> (period));

    jack->setProcessCallback (client->handle, Client::process, client.get());
    jack->setXrunCallback (client->handle, Client::xrun, client.get());
    jack->onShutdown (client->handle, Client::shutdown, client.get());

    if (jack->activate (client->handle) != 0)
        return complain ("the JACK server did not activate the client", cli::exitFailure);

    const auto clientName = juce::String (jack->portName (client->inputs[0])).upToFirstOccurrenceOf (":", false, false);
    say ("JACK client \"" + clientName + "\" on server \"" + serverName + "\": " + juce::String (rate) + " Hz, " + juce::String (period) + " frames per period (" + juce::String (1000.0 * period / rate, 1) + " ms)");
    say ("settings: " + options.settings.describe());

    for (const auto& [spec, ourInputs] : { std::pair { options.from, true }, std::pair { options.to, false } })
    {
        if (auto error = connect (*client, spec, ourInputs))
        {
            jack->deactivate (client->handle);
            return complain (*error, cli::exitFailure);
        }
    }

    say ("running; Ctrl+C stops");

    int exitStatus = cli::exitOk;
    const timespec poll { 0, 100 * 1000 * 1000 };

    for (;;)
    {
        if (sigtimedwait (&stopSignals, nullptr, &poll) > 0)
            break;

        if (client->serverGone.load())
        {
            complain ("the JACK server stopped", 0);
            exitStatus = cli::exitFailure;
            break;
        }
    }

    if (! client->serverGone.load())
        jack->deactivate (client->handle);

    client->processor.releaseResources();
    const auto xruns = client->xruns.load();
    client.reset();
    say ("stopped; xruns seen: " + juce::String (xruns));
    return exitStatus;
}
