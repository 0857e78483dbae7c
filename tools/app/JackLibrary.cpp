#include "JackLibrary.h"

#include <dlfcn.h>

namespace
{
    template <typename Function>
    bool find (void* handle, const char* name, Function& function)
    {
        function = reinterpret_cast<Function> (dlsym (handle, name));
        return function != nullptr;
    }

    JackLibrary open()
    {
        JackLibrary lib {};
        auto* handle = dlopen ("libjack.so.0", RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
            return lib;

        const auto complete = find (handle, "jack_client_open", lib.clientOpen) && find (handle, "jack_client_close", lib.clientClose) && find (handle, "jack_activate", lib.activate) && find (handle, "jack_deactivate", lib.deactivate) && find (handle, "jack_port_register", lib.portRegister) && find (handle, "jack_port_get_buffer", lib.portGetBuffer) && find (handle, "jack_port_name", lib.portName) && find (handle, "jack_set_process_callback", lib.setProcessCallback) && find (handle, "jack_set_xrun_callback", lib.setXrunCallback) && find (handle, "jack_on_shutdown", lib.onShutdown) && find (handle, "jack_get_sample_rate", lib.getSampleRate) && find (handle, "jack_get_buffer_size", lib.getBufferSize) && find (handle, "jack_get_ports", lib.getPorts) && find (handle, "jack_connect", lib.connect) && find (handle, "jack_free", lib.free) && find (handle, "jack_set_error_function", lib.setErrorFunction) && find (handle, "jack_set_info_function", lib.setInfoFunction) && find (handle, "jack_midi_get_event_count", lib.midiGetEventCount) && find (handle, "jack_midi_event_get", lib.midiEventGet);

        if (! complete)
            lib.clientOpen = nullptr;

        return lib;
    }
}

const JackLibrary* JackLibrary::get()
{
    static const JackLibrary lib = open();
    return lib.clientOpen != nullptr ? &lib : nullptr;
}
