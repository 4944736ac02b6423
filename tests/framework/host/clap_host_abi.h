/*
 * Lays out the structs and function tables through which host and plug-in reach each other as
 * plain C. Member order and types are the contract: the other side is compiled apart and finds
 * everything by offset, so nothing may be reordered, inserted or resized. The entry yields a
 * factory, the factory turns a host_t and an id into a plugin_t, and each side then asks the other
 * for extension tables by string id. The assertions at the end check sizes and chosen offsets at
 * compile time.
 */
#pragma once
// The test hosts' own view of the CLAP 1.2 ABI, declared apart from the
// plug-in side's so that a layout mistake cannot hide in both.
#include <cstddef>
#include <cstdint>

namespace host::clap {

extern "C" {

// Takes 12 bytes, so a pointer or function that follows it starts at 16, after 4 bytes of padding.
struct version_t {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};

// Filled in by the host and passed back as the first argument of each callback. host_data is the
// host's own, to find its object from that argument.
struct host_t {
    version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension)(const host_t*, const char*);
    void (*request_restart)(const host_t*);
    void (*request_process)(const host_t*);
    void (*request_callback)(const host_t*);
};

// The strings belong to the plug-in's library. `features` is an array ended by a null pointer.
struct descriptor_t {
    version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;
};

// Comes first in each event struct, so a header pointer can be cast to the full event once
// space_id and type are known. `size` counts the whole event, header included, which lets a host
// copy events it does not understand.
struct header_t {
    uint32_t size;
    uint32_t time;
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
};

// In id, port, channel and key, -1 matches anything. These fields end at byte 26, and velocity is
// aligned to 32.
struct note_t {
    header_t header;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double velocity;
};

// Unlike note_t it has expression_id before note_id, so the two structs cannot stand in for each
// other although both take 40 bytes.
struct note_expression_t {
    header_t header;
    int32_t expression_id;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

struct param_value_t {
    header_t header;
    uint32_t param_id;
    // The plug-in's own pointer from param_info_t, handed back to spare it a lookup; it may be
    // null. Being 8 bytes wide it moves to offset 24 after the 4-byte id.
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

// Begin and end share this layout and differ in the header's type. With no 8-byte member it stays
// at 20 bytes, unpadded.
struct param_gesture_t {
    header_t header;
    uint32_t param_id;
};

// Serves both as an event and as the block's transport in process_t. Beats and seconds are
// fixed-point integers, tempo is a double, and `flags` tells which of them are valid.
struct transport_t {
    header_t header;
    uint32_t flags;
    int64_t song_pos_beats;
    int64_t song_pos_seconds;
    double tempo;
    double tempo_inc;
    int64_t loop_start_beats;
    int64_t loop_end_beats;
    int64_t loop_start_seconds;
    int64_t loop_end_seconds;
    int64_t bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
};

// The data ends at byte 21 and the struct is padded to 24, so header.size should come from sizeof.
struct midi_t {
    header_t header;
    uint16_t port_index;
    uint8_t data[3];
};

// Owned by the host. The plug-in passes the list itself back as first argument, from which the
// host recovers ctx.
struct input_events_t {
    void* ctx;
    uint32_t (*size)(const input_events_t*);
    const header_t* (*get)(const input_events_t*, uint32_t);
};

struct output_events_t {
    void* ctx;
    // Returns false when the event was not taken. The host copies what it keeps, so the plug-in
    // may reuse its event after the call.
    bool (*try_push)(const output_events_t*, const header_t*);
};

// One array of channel pointers per port, in either data32 or data64. A bit in constant_mask hints
// that the channel of that number holds one value throughout.
struct audio_buffer_t {
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    uint64_t constant_mask;
};

struct process_t {
    int64_t steady_time;
    uint32_t frames_count;
    // Null when the host has no transport to report.
    const transport_t* transport;
    const audio_buffer_t* audio_inputs;
    audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const input_events_t* in_events;
    const output_events_t* out_events;
};

// The calls nest: init, activate, start_processing, process, then stop_processing, deactivate and
// destroy. Extensions may be queried once init has been entered, not before.
struct plugin_t {
    const descriptor_t* desc;
    void* plugin_data;
    bool (*init)(const plugin_t*);
    void (*destroy)(const plugin_t*);
    // Takes the sample rate, then the smallest and largest frame count a process call may have.
    bool (*activate)(const plugin_t*, double, uint32_t, uint32_t);
    void (*deactivate)(const plugin_t*);
    bool (*start_processing)(const plugin_t*);
    void (*stop_processing)(const plugin_t*);
    void (*reset)(const plugin_t*);
    int32_t (*process)(const plugin_t*, const process_t*);
    const void* (*get_extension)(const plugin_t*, const char*);
    void (*on_main_thread)(const plugin_t*);
};

struct factory_t {
    uint32_t (*get_plugin_count)(const factory_t*);
    const descriptor_t* (*get_plugin_descriptor)(const factory_t*, uint32_t);
    // Returns null when the id is unknown. The result still needs its init before other use.
    const plugin_t* (*create_plugin)(const factory_t*, const host_t*, const char*);
};

struct entry_t {
    version_t clap_version;
    // Gets the plug-in's path and must succeed before get_factory is used; deinit comes after the
    // last plug-in is gone.
    bool (*init)(const char*);
    void (*deinit)(void);
    const void* (*get_factory)(const char*);
};

// The caller provides the storage and the plug-in writes the text into the fixed arrays, so their
// lengths are part of the layout: 16 + 256 puts module at 272.
struct param_info_t {
    uint32_t id;
    uint32_t flags;
    void* cookie;
    char name[256];
    char module[1024];
    double min_value;
    double max_value;
    double default_value;
};

struct plugin_params_t {
    uint32_t (*count)(const plugin_t*);
    bool (*get_info)(const plugin_t*, uint32_t, param_info_t*);
    bool (*get_value)(const plugin_t*, uint32_t, double*);
    bool (*value_to_text)(const plugin_t*, uint32_t, double, char*, uint32_t);
    bool (*text_to_value)(const plugin_t*, uint32_t, const char*, double*);
    // Carries parameter events in and out when process is not being called.
    void (*flush)(const plugin_t*, const input_events_t*, const output_events_t*);
};

struct host_params_t {
    void (*rescan)(const host_t*, uint32_t);
    void (*clear)(const host_t*, uint32_t, uint32_t);
    void (*request_flush)(const host_t*);
};

struct istream_t {
    void* ctx;
    // Returns the bytes read, possibly fewer than asked, 0 at the end and -1 on error, so the
    // plug-in has to loop.
    int64_t (*read)(const istream_t*, void*, uint64_t);
};
struct ostream_t {
    void* ctx;
    // May take fewer bytes than offered and returns how many, or -1 on error; the rest must be
    // offered again.
    int64_t (*write)(const ostream_t*, const void*, uint64_t);
};
struct plugin_state_t {
    bool (*save)(const plugin_t*, const ostream_t*);
    bool (*load)(const plugin_t*, const istream_t*);
};

struct note_port_info_t {
    uint32_t id;
    // A bit mask of all dialects the port takes, while preferred_dialect holds just one of those
    // bits.
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[256];
};
struct plugin_note_ports_t {
    // The bool selects input ports when true and output ports when false, here and in the audio
    // ports below.
    uint32_t (*count)(const plugin_t*, bool);
    bool (*get)(const plugin_t*, uint32_t, bool, note_port_info_t*);
};

struct audio_port_info_t {
    uint32_t id;
    char name[256];
    uint32_t flags;
    uint32_t channel_count;
    // A string owned by the plug-in. It lies at 272, since the 4-byte fields before it end at 268.
    const char* port_type;
    uint32_t in_place_pair;
};
struct plugin_audio_ports_t {
    uint32_t (*count)(const plugin_t*, bool);
    bool (*get)(const plugin_t*, uint32_t, bool, audio_port_info_t*);
};

struct audio_ports_config_t {
    uint32_t id;
    char name[256];
    uint32_t input_port_count;
    uint32_t output_port_count;
    bool has_main_input;
    uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    uint32_t main_output_channel_count;
    const char* main_output_port_type;
};
struct plugin_audio_ports_config_t {
    uint32_t (*count)(const plugin_t*);
    bool (*get)(const plugin_t*, uint32_t, audio_ports_config_t*);
    // Switches the whole port layout, so the plug-in must be deactivated, and its ports read again
    // afterwards.
    bool (*select)(const plugin_t*, uint32_t);
};

// ---- editor windows, timers and file descriptors
struct window_t {
    const char* api;
    unsigned long x11;  // a union of pointer-sized members; X11 uses this one
};
struct gui_resize_hints_t {
    bool can_resize_horizontally, can_resize_vertically, preserve_aspect_ratio;
    uint32_t aspect_ratio_width, aspect_ratio_height;
};
// `create` comes before the calls that act on the editor, and an embedded one needs set_parent
// before `show`.
struct plugin_gui_t {
    bool (*is_api_supported)(const plugin_t*, const char*, bool);
    bool (*get_preferred_api)(const plugin_t*, const char**, bool*);
    bool (*create)(const plugin_t*, const char*, bool);
    void (*destroy)(const plugin_t*);
    bool (*set_scale)(const plugin_t*, double);
    bool (*get_size)(const plugin_t*, uint32_t*, uint32_t*);
    bool (*can_resize)(const plugin_t*);
    bool (*get_resize_hints)(const plugin_t*, gui_resize_hints_t*);
    bool (*adjust_size)(const plugin_t*, uint32_t*, uint32_t*);
    bool (*set_size)(const plugin_t*, uint32_t, uint32_t);
    bool (*set_parent)(const plugin_t*, const window_t*);
    bool (*set_transient)(const plugin_t*, const window_t*);
    void (*suggest_title)(const plugin_t*, const char*);
    bool (*show)(const plugin_t*);
    bool (*hide)(const plugin_t*);
};
struct host_gui_t {
    void (*resize_hints_changed)(const host_t*);
    bool (*request_resize)(const host_t*, uint32_t, uint32_t);
    bool (*request_show)(const host_t*);
    bool (*request_hide)(const host_t*);
    // The bool says whether the window was destroyed; if so, the host answers with the plug-in's
    // gui destroy.
    void (*closed)(const host_t*, bool);
};
struct plugin_timer_support_t {
    void (*on_timer)(const plugin_t*, uint32_t);
};
struct host_timer_support_t {
    // The period is in milliseconds. The host writes the new timer's id through the last argument,
    // and on_timer later names the timer by it.
    bool (*register_timer)(const host_t*, uint32_t, uint32_t*);
    bool (*unregister_timer)(const host_t*, uint32_t);
};
struct plugin_posix_fd_support_t {
    void (*on_fd)(const plugin_t*, int, uint32_t);
};
struct host_posix_fd_support_t {
    bool (*register_fd)(const host_t*, int, uint32_t);
    bool (*modify_fd)(const host_t*, int, uint32_t);
    bool (*unregister_fd)(const host_t*, int);
};

}  // extern "C"

// Event types, flags and statuses the tests use.
enum : uint16_t {
    // The values are those of the ABI, gaps included, and the type matches the width of
    // header_t::type.
    NOTE_ON = 0, NOTE_OFF = 1, NOTE_CHOKE = 2, NOTE_EXPRESSION = 4, PARAM_VALUE = 5,
    GESTURE_BEGIN = 7, GESTURE_END = 8, MIDI = 10, MIDI_SYSEX = 11,
};
enum : int32_t { ST_ERROR = 0, ST_CONTINUE = 1, ST_CONTINUE_IF_NOT_QUIET = 2 };
// Single bits, to be combined with | in transport_t::flags.
inline constexpr uint32_t TR_TEMPO = 1, TR_BEATS = 2, TR_SECONDS = 4, TR_PLAYING = 16;
inline constexpr uint32_t PARAM_AUTOMATABLE = 32;

// The figures hold for 64-bit targets with 8-byte pointers and longs; elsewhere the build stops
// here.
static_assert(sizeof(window_t) == 16 && offsetof(window_t, x11) == 8);
static_assert(sizeof(gui_resize_hints_t) == 12);
static_assert(sizeof(plugin_gui_t) == 120 && offsetof(plugin_gui_t, set_parent) == 80);
static_assert(sizeof(entry_t) == 40 && offsetof(entry_t, get_factory) == 32);
static_assert(sizeof(descriptor_t) == 88 && offsetof(descriptor_t, id) == 16);
// Ten-slot check: nine 8-byte members precede process, so 9 × 8 = 72. A function left out or added
// above it would shift this.
static_assert(sizeof(plugin_t) == 96 && offsetof(plugin_t, process) == 72);
static_assert(sizeof(host_t) == 88 && offsetof(host_t, get_extension) == 56);
static_assert(sizeof(process_t) == 64 && offsetof(process_t, in_events) == 48 && offsetof(process_t, out_events) == 56);
static_assert(sizeof(audio_buffer_t) == 32 && offsetof(audio_buffer_t, constant_mask) == 24);
static_assert(sizeof(note_t) == 40 && offsetof(note_t, velocity) == 32);
static_assert(sizeof(note_expression_t) == 40 && offsetof(note_expression_t, value) == 32);
static_assert(sizeof(param_value_t) == 56 && offsetof(param_value_t, cookie) == 24 && offsetof(param_value_t, value) == 48);
static_assert(sizeof(param_gesture_t) == 20);
static_assert(sizeof(midi_t) == 24 && offsetof(midi_t, data) == 18);
static_assert(sizeof(transport_t) == 104 && offsetof(transport_t, song_pos_beats) == 24 && offsetof(transport_t, tempo) == 40);
static_assert(sizeof(param_info_t) == 1320 && offsetof(param_info_t, module) == 272 && offsetof(param_info_t, min_value) == 1296);
static_assert(sizeof(audio_port_info_t) == 288 && offsetof(audio_port_info_t, port_type) == 272);
static_assert(sizeof(note_port_info_t) == 268);
static_assert(sizeof(audio_ports_config_t) == 304 && offsetof(audio_ports_config_t, main_output_port_type) == 296);

}  // namespace host::clap
