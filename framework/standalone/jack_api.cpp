/*
 * Turns a library name into a table of function pointers. load_jack_api opens the library, resolve
 * fills one field per symbol, and the table is handed out only when no symbol was missing, so its
 * users need no null checks. jack_api keeps the first outcome, table or error text, and later
 * calls share it.
 */
#include "framework/standalone/jack_api.h"

#include <dlfcn.h>

namespace vantorium::fw::standalone {
namespace {

template <typename Fn>
bool resolve(void* lib, const char* symbol, Fn& out, std::string& missing) {
    out = reinterpret_cast<Fn>(dlsym(lib, symbol));
    // Keeps only the first absent name: without jack_activate and jack_free, the error names
    // jack_activate.
    if (!out && missing.empty()) missing = symbol;
    return out != nullptr;
}

}  // namespace

std::expected<JackApi, std::string> load_jack_api(const char* library) {
    // RTLD_NOW makes unresolved functions fail here instead of at a later call; RTLD_LOCAL keeps
    // the library's symbols out of global lookup.
    void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        return std::unexpected(std::string("the JACK client library could not be loaded (") + (why ? why : library) + ")");
    }
    JackApi a;
    std::string missing;
    // The results are ignored because `missing` records a failure for the check below.
    resolve(lib, "jack_client_open", a.client_open, missing);
    resolve(lib, "jack_client_close", a.client_close, missing);
    resolve(lib, "jack_activate", a.activate, missing);
    resolve(lib, "jack_deactivate", a.deactivate, missing);
    resolve(lib, "jack_get_sample_rate", a.get_sample_rate, missing);
    resolve(lib, "jack_get_buffer_size", a.get_buffer_size, missing);
    resolve(lib, "jack_set_process_callback", a.set_process_callback, missing);
    resolve(lib, "jack_set_buffer_size_callback", a.set_buffer_size_callback, missing);
    resolve(lib, "jack_set_sample_rate_callback", a.set_sample_rate_callback, missing);
    resolve(lib, "jack_on_info_shutdown", a.on_info_shutdown, missing);
    resolve(lib, "jack_port_register", a.port_register, missing);
    resolve(lib, "jack_port_name", a.port_name, missing);
    resolve(lib, "jack_port_get_buffer", a.port_get_buffer, missing);
    resolve(lib, "jack_connect", a.connect, missing);
    resolve(lib, "jack_get_ports", a.get_ports, missing);
    resolve(lib, "jack_free", a.free, missing);
    resolve(lib, "jack_set_error_function", a.set_error_function, missing);
    resolve(lib, "jack_set_info_function", a.set_info_function, missing);
    resolve(lib, "jack_midi_get_event_count", a.midi_get_event_count, missing);
    resolve(lib, "jack_midi_event_get", a.midi_event_get, missing);
    resolve(lib, "jack_midi_clear_buffer", a.midi_clear_buffer, missing);
    resolve(lib, "jack_midi_event_write", a.midi_event_write, missing);
    if (!missing.empty()) {
        // Nothing in the library has been called through the table yet, so it can be unloaded.
        dlclose(lib);
        return std::unexpected(std::string("the JACK client library ") + library + " has no " + missing);
    }
    return a;
}

const std::expected<JackApi, std::string>& jack_api() {
    // Initialised once even with concurrent first callers; a failed load is not retried.
    static const std::expected<JackApi, std::string> api = load_jack_api(JACK_LIBRARY);
    return api;
}

}  // namespace vantorium::fw::standalone
