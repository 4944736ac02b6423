#pragma once
// The JACK client library, loaded at run time by name (libjack.so.0), so the
// program starts on machines without JACK. The headers give only the
// declarations; every call goes through this table of resolved entry points.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <expected>
#include <string>

namespace vantorium::fw::standalone {

inline constexpr const char* JACK_LIBRARY = "libjack.so.0";

struct JackApi {
    decltype(&::jack_client_open) client_open = nullptr;
    decltype(&::jack_client_close) client_close = nullptr;
    decltype(&::jack_activate) activate = nullptr;
    decltype(&::jack_deactivate) deactivate = nullptr;
    decltype(&::jack_get_sample_rate) get_sample_rate = nullptr;
    decltype(&::jack_get_buffer_size) get_buffer_size = nullptr;
    decltype(&::jack_set_process_callback) set_process_callback = nullptr;
    decltype(&::jack_set_buffer_size_callback) set_buffer_size_callback = nullptr;
    decltype(&::jack_set_sample_rate_callback) set_sample_rate_callback = nullptr;
    decltype(&::jack_on_info_shutdown) on_info_shutdown = nullptr;
    decltype(&::jack_port_register) port_register = nullptr;
    decltype(&::jack_port_name) port_name = nullptr;
    decltype(&::jack_port_get_buffer) port_get_buffer = nullptr;
    decltype(&::jack_connect) connect = nullptr;
    decltype(&::jack_get_ports) get_ports = nullptr;
    decltype(&::jack_free) free = nullptr;
    decltype(&::jack_set_error_function) set_error_function = nullptr;
    decltype(&::jack_set_info_function) set_info_function = nullptr;
    decltype(&::jack_midi_get_event_count) midi_get_event_count = nullptr;
    decltype(&::jack_midi_event_get) midi_event_get = nullptr;
    decltype(&::jack_midi_clear_buffer) midi_clear_buffer = nullptr;
    decltype(&::jack_midi_event_write) midi_event_write = nullptr;
};

// Loads `library` and resolves every entry point; the reason when the
// library is missing or lacks one. A loaded library stays loaded for the
// process: its threads may outlive a client.
std::expected<JackApi, std::string> load_jack_api(const char* library);

// The process's JACK: JACK_LIBRARY, loaded on first use.
const std::expected<JackApi, std::string>& jack_api();

}  // namespace vantorium::fw::standalone
