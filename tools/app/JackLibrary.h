#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

/** The JACK client library, opened at run time: the program starts and runs
    its window without JACK installed, and under PipeWire `pw-jack` hands it
    PipeWire's own libjack in the same way. */
struct JackLibrary
{
    /** The library's functions; throws cli::Failure when libjack.so.0
        cannot be opened or lacks one of them. */
    static const JackLibrary& get();

    decltype (&::jack_client_open) clientOpen;
    decltype (&::jack_client_close) clientClose;
    decltype (&::jack_activate) activate;
    decltype (&::jack_deactivate) deactivate;
    decltype (&::jack_port_register) portRegister;
    decltype (&::jack_port_get_buffer) portGetBuffer;
    decltype (&::jack_port_name) portName;
    decltype (&::jack_set_process_callback) setProcessCallback;
    decltype (&::jack_set_xrun_callback) setXrunCallback;
    decltype (&::jack_on_shutdown) onShutdown;
    decltype (&::jack_get_sample_rate) getSampleRate;
    decltype (&::jack_get_buffer_size) getBufferSize;
    decltype (&::jack_get_ports) getPorts;
    decltype (&::jack_connect) connect;
    decltype (&::jack_free) free;
    decltype (&::jack_set_error_function) setErrorFunction;
    decltype (&::jack_set_info_function) setInfoFunction;
    decltype (&::jack_midi_get_event_count) midiGetEventCount;
    decltype (&::jack_midi_event_get) midiEventGet;
};
