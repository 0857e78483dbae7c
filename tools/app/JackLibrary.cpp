/*
 * Loads libjack at run time and fills a table of function pointers, which get() shares with the
 * whole program. clientOpen doubles as the sign of success: open() leaves it null on any failure,
 * and get() turns that into an exception.
 */
#include "JackLibrary.h"

#include "Failure.h"

#include <dlfcn.h>
#include <type_traits>

namespace
{
    JackLibrary open()
    {
        JackLibrary lib {};
        // RTLD_NOW resolves the library's symbols here rather than at a first call, perhaps on the
        // audio thread. The handle is never closed, so the pointers stay valid until the process
        // ends.
        auto* handle = dlopen ("libjack.so.0", RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
            return lib;

        auto complete = true;
        const auto find = [handle, &complete] (const char* name, auto& function)
        {
            // The cast takes its type from the field passed in, so the name and the field on each
            // line below must match; the compiler cannot check that.
            function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (dlsym (handle, name));
            complete = complete && function != nullptr;
        };

        // Each function the client calls, by its name in the library.
        find ("jack_client_open", lib.clientOpen);
        find ("jack_client_close", lib.clientClose);
        find ("jack_activate", lib.activate);
        find ("jack_deactivate", lib.deactivate);
        find ("jack_port_register", lib.portRegister);
        find ("jack_port_get_buffer", lib.portGetBuffer);
        find ("jack_port_name", lib.portName);
        find ("jack_set_process_callback", lib.setProcessCallback);
        find ("jack_set_xrun_callback", lib.setXrunCallback);
        find ("jack_on_shutdown", lib.onShutdown);
        find ("jack_get_sample_rate", lib.getSampleRate);
        find ("jack_get_buffer_size", lib.getBufferSize);
        find ("jack_get_ports", lib.getPorts);
        find ("jack_connect", lib.connect);
        find ("jack_free", lib.free);
        find ("jack_set_error_function", lib.setErrorFunction);
        find ("jack_set_info_function", lib.setInfoFunction);
        find ("jack_midi_get_event_count", lib.midiGetEventCount);
        find ("jack_midi_event_get", lib.midiEventGet);

        if (! complete)
            lib.clientOpen = nullptr;

        return lib;
    }
}

const JackLibrary& JackLibrary::get()
{
    // Initialised once, even with several threads calling; after a failure later calls throw again
    // without another attempt to load.
    static const JackLibrary lib = open();

    if (lib.clientOpen == nullptr)
        throw cli::Failure ("the JACK library (libjack.so.0) is not installed: install libjack-jackd2-0, or pipewire-jack and run pw-jack vaskel --headless");

    return lib;
}
