// vaskel-live-observer: one JACK client that watches a server for a while and
// counts the same things whatever else runs there: the xruns the server
// reports, and its DSP load sampled once a second. The live benchmark runs it
// beside each client it compares, so every case is counted the same way.
// Usage: vaskel-live-observer SERVER SECONDS
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
    int countXrun (void* counter)
    {
        static_cast<std::atomic<int>*> (counter)->fetch_add (1, std::memory_order_relaxed);
        return 0;
    }
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: vaskel-live-observer SERVER SECONDS\n");
        return 2;
    }

    jack_status_t status {};
    auto* client = jack_client_open ("vaskel-observer", static_cast<jack_options_t> (JackNoStartServer | JackServerName), &status, argv[1]);

    if (client == nullptr)
    {
        std::fprintf (stderr, "vaskel-live-observer: no JACK server %s\n", argv[1]);
        return 1;
    }

    std::atomic<int> xruns { 0 };
    jack_set_xrun_callback (client, countXrun, &xruns);

    if (jack_activate (client) != 0)
    {
        std::fprintf (stderr, "vaskel-live-observer: could not activate\n");
        return 1;
    }

    const auto seconds = std::atoi (argv[2]);
    double sum = 0.0, most = 0.0;

    for (int s = 0; s < seconds; ++s)
    {
        std::this_thread::sleep_for (std::chrono::seconds (1));
        const double load = jack_cpu_load (client);
        sum += load;
        most = std::max (most, load);
    }

    jack_client_close (client);
    std::printf ("xruns %d load-mean %.2f load-max %.2f samples %d\n", xruns.load(), seconds > 0 ? sum / seconds : 0.0, most, seconds);
    return 0;
}
