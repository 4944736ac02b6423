/*
 * Declares the C structs, function tables, ids and flags through which a CLAP host and the binding
 * call each other, and pins their layout at compile time. The host goes from PluginEntry to
 * PluginFactory to Plugin, whose get_extension hands out further tables by string id; the plug-in
 * reaches the host's tables through Host in the same way. Events travel through InputEvents and
 * OutputEvents as records that begin with an EventHeader. Field order and width are the contract
 * with separately built hosts, so no field may be moved, resized or inserted.
 */
#pragma once
// Our declarations of the CLAP 1.2 C ABI, as far as the binding uses it.
// Layouts are checked against the known sizes and offsets below.
#include <cstddef>
#include <cstdint>

namespace vantorium::fw::clap {

extern "C" {

// Twelve bytes long, so a pointer that follows it lands at offset 16 after 4 bytes of padding.
struct Version {
    std::uint32_t major, minor, revision;
};
// Written into the entry and the descriptors to tell the host which ABI revision these tables
// follow.
inline constexpr Version VERSION{1, 2, 2};

// Stands for "no id"; the binding puts it in in_place_pair to say that a port shares no buffer
// with another.
inline constexpr std::uint32_t INVALID_ID = 0xFFFFFFFFu;
// Both sizes are array lengths inside ABI structs, so changing one shifts later fields: in
// ParamInfo, name starts at 16, module at 16 + 256 = 272 and min_value at 272 + 1024 = 1296.
inline constexpr std::size_t NAME_SIZE = 256;
inline constexpr std::size_t PATH_SIZE = 1024;

// Ids are matched by their characters, not by address, since host and plug-in each hold their own
// copy of the string.
inline constexpr const char* PLUGIN_FACTORY_ID = "clap.plugin-factory";
inline constexpr const char* EXT_PARAMS = "clap.params";
inline constexpr const char* EXT_STATE = "clap.state";
inline constexpr const char* EXT_NOTE_PORTS = "clap.note-ports";
inline constexpr const char* EXT_AUDIO_PORTS = "clap.audio-ports";
inline constexpr const char* EXT_AUDIO_PORTS_CONFIG = "clap.audio-ports-config";
inline constexpr const char* EXT_GUI = "clap.gui";
inline constexpr const char* EXT_TIMER_SUPPORT = "clap.timer-support";
inline constexpr const char* EXT_POSIX_FD_SUPPORT = "clap.posix-fd-support";
inline constexpr const char* WINDOW_API_X11 = "x11";
inline constexpr const char* PORT_MONO = "mono";
inline constexpr const char* PORT_STEREO = "stereo";

struct Host;
struct Plugin;

// Owned by the host and kept by the binding for the plug-in's whole life. The host's functions
// take this pointer back as their first argument.
struct Host {
    Version clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // May be called from the plug-in's init onwards, not during creation. A null result means that
    // the host lacks the extension.
    const void* (*get_extension)(const Host* host, const char* extension_id);
    void (*request_restart)(const Host* host);
    void (*request_process)(const Host* host);
    void (*request_callback)(const Host* host);
};

struct PluginDescriptor {
    Version clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // An array of strings ended by a null pointer; no count is passed beside it.
    const char* const* features;
};

// ---- events
inline constexpr std::uint16_t CORE_EVENT_SPACE = 0;
// These numbers travel in EventHeader::type and have this meaning only while space_id is
// CORE_EVENT_SPACE.
enum : std::uint16_t {
    EVENT_NOTE_ON = 0,
    EVENT_NOTE_OFF = 1,
    EVENT_NOTE_CHOKE = 2,
    EVENT_NOTE_END = 3,
    EVENT_NOTE_EXPRESSION = 4,
    EVENT_PARAM_VALUE = 5,
    EVENT_PARAM_MOD = 6,
    EVENT_PARAM_GESTURE_BEGIN = 7,
    EVENT_PARAM_GESTURE_END = 8,
    EVENT_TRANSPORT = 9,
    EVENT_MIDI = 10,
    EVENT_MIDI_SYSEX = 11,
    EVENT_MIDI2 = 12,
};
// Runs from 0 to 6 without gaps; the binding uses the id as an index into its own table.
enum : std::int32_t {
    NOTE_EXPRESSION_VOLUME = 0,
    NOTE_EXPRESSION_PAN = 1,
    NOTE_EXPRESSION_TUNING = 2,
    NOTE_EXPRESSION_VIBRATO = 3,
    NOTE_EXPRESSION_EXPRESSION = 4,
    NOTE_EXPRESSION_BRIGHTNESS = 5,
    NOTE_EXPRESSION_PRESSURE = 6,
};
inline constexpr std::uint32_t EVENT_IS_LIVE = 1u << 0;

// The common start of each event. `size` counts the whole event including this header, so a reader
// must compare it with the struct it expects before casting. `time` is the frame offset within the
// block.
struct EventHeader {
    std::uint32_t size;
    std::uint32_t time;
    std::uint16_t space_id;
    std::uint16_t type;
    std::uint32_t flags;
};

// For note_id, port_index, channel and key, -1 is CLAP's wildcard. The key ends at byte 26, so the
// double is aligned up to offset 32.
struct EventNote {
    EventHeader header;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double velocity;
};

struct EventNoteExpression {
    EventHeader header;
    std::int32_t expression_id;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

// Values are in the parameter's own range. A value with -1 in note_id, port_index, channel and key
// addresses the parameter as a whole. The binding also reads EVENT_PARAM_MOD through this struct,
// as the amount sits where `value` does.
struct EventParamValue {
    EventHeader header;
    std::uint32_t param_id;
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

// Marks the start or end of a user's grip on a control; header.type tells which. Value events
// between the two belong to one gesture.
struct EventParamGesture {
    EventHeader header;
    std::uint32_t param_id;
};

// Each HAS flag tells whether the matching transport fields carry data; without it they must not
// be read. A playing transport with only a tempo has flags 1 + 16 = 17.
inline constexpr std::uint32_t TRANSPORT_HAS_TEMPO = 1u << 0;
inline constexpr std::uint32_t TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1;
inline constexpr std::uint32_t TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2;
inline constexpr std::uint32_t TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3;
inline constexpr std::uint32_t TRANSPORT_IS_PLAYING = 1u << 4;
inline constexpr double TIME_FACTOR = 2147483648.0;  // beats and seconds are fixed point, 2^31 per unit

// `flags` here holds the TRANSPORT bits and is separate from header.flags. It ends at byte 20, so
// the first 64-bit position starts at 24.
struct EventTransport {
    EventHeader header;
    std::uint32_t flags;
    std::int64_t song_pos_beats;
    std::int64_t song_pos_seconds;
    double tempo;
    double tempo_inc;
    std::int64_t loop_start_beats;
    std::int64_t loop_end_beats;
    std::int64_t loop_start_seconds;
    std::int64_t loop_end_seconds;
    std::int64_t bar_start;
    std::int32_t bar_number;
    std::uint16_t tsig_num;
    std::uint16_t tsig_denom;
};

struct EventMidi {
    EventHeader header;
    std::uint16_t port_index;
    // One short MIDI message. The bytes occupy offsets 18 to 20, and padding brings the struct to
    // 24.
    std::uint8_t data[3];
};

// Host-owned list, valid during the call that passes it. `ctx` belongs to the host; the callbacks
// take the list itself, and indices run from 0 to size - 1 in time order.
struct InputEvents {
    void* ctx;
    std::uint32_t (*size)(const InputEvents* list);
    const EventHeader* (*get)(const InputEvents* list, std::uint32_t index);
};

struct OutputEvents {
    void* ctx;
    // The host copies the event, so the caller may build it on the stack. False means that it was
    // not taken.
    bool (*try_push)(const OutputEvents* list, const EventHeader* event);
};

// ---- process
enum : std::int32_t {
    // Tells the host to discard the block's output.
    PROCESS_ERROR = 0,
    PROCESS_CONTINUE = 1,
    // Lets the host stop calling process once the output has gone quiet; PROCESS_CONTINUE asks for
    // further calls regardless.
    PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    PROCESS_TAIL = 3,
    PROCESS_SLEEP = 4,
};

// data32 and data64 are arrays of channel pointers, each channel holding the block's frames.
struct AudioBuffer {
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    // Bit c is a hint that channel c holds one value for the whole block. The samples must still
    // be written, since the reader may ignore the hint.
    std::uint64_t constant_mask;
};

struct Process {
    // A running sample count, or -1 when the host has none.
    std::int64_t steady_time;
    std::uint32_t frames_count;
    // Null when the host runs without a transport.
    const EventTransport* transport;
    const AudioBuffer* audio_inputs;
    AudioBuffer* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const InputEvents* in_events;
    const OutputEvents* out_events;
};

// The host drives this table in order: init, activate, start_processing, process as often as
// needed, stop_processing, deactivate, destroy. A failed init is followed by destroy.
struct Plugin {
    const PluginDescriptor* desc;
    // The plug-in's own pointer, through which plain C callbacks find their C++ object.
    void* plugin_data;
    bool (*init)(const Plugin* plugin);
    void (*destroy)(const Plugin* plugin);
    // The rate and frame limits hold until deactivate; each process call then brings a frame count
    // within them.
    bool (*activate)(const Plugin* plugin, double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames);
    void (*deactivate)(const Plugin* plugin);
    bool (*start_processing)(const Plugin* plugin);
    void (*stop_processing)(const Plugin* plugin);
    void (*reset)(const Plugin* plugin);
    std::int32_t (*process)(const Plugin* plugin, const Process* process);
    const void* (*get_extension)(const Plugin* plugin, const char* id);
    void (*on_main_thread)(const Plugin* plugin);
};

struct PluginFactory {
    std::uint32_t (*get_plugin_count)(const PluginFactory* factory);
    const PluginDescriptor* (*get_plugin_descriptor)(const PluginFactory* factory, std::uint32_t index);
    // Returns an object that the host later frees through that object's own destroy, or null on
    // failure.
    const Plugin* (*create_plugin)(const PluginFactory* factory, const Host* host, const char* plugin_id);
};

// The struct a host looks up in the loaded library. init comes before get_factory, and deinit ends
// the use.
struct PluginEntry {
    Version clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory)(const char* factory_id);
};

// ---- params
inline constexpr std::uint32_t PARAM_IS_AUTOMATABLE = 1u << 5;
inline constexpr std::uint32_t PARAM_RESCAN_VALUES = 1u << 0;

struct ParamInfo {
    // The lasting key for values, events and automation; an index serves only to walk the list.
    std::uint32_t id;
    std::uint32_t flags;
    void* cookie;
    char name[NAME_SIZE];
    char module[PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};

struct PluginParams {
    std::uint32_t (*count)(const Plugin* plugin);
    bool (*get_info)(const Plugin* plugin, std::uint32_t param_index, ParamInfo* info);
    bool (*get_value)(const Plugin* plugin, std::uint32_t param_id, double* value);
    // `size` is the full capacity of `out`, terminating zero included.
    bool (*value_to_text)(const Plugin* plugin, std::uint32_t param_id, double value, char* out, std::uint32_t size);
    bool (*text_to_value)(const Plugin* plugin, std::uint32_t param_id, const char* text, double* value);
    // Carries parameter events while no process call does; the host never runs it at the same time
    // as process.
    void (*flush)(const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};

struct HostParams {
    void (*rescan)(const Host* host, std::uint32_t flags);
    void (*clear)(const Host* host, std::uint32_t param_id, std::uint32_t flags);
    // Asks for a later flush or process call. It may be called from threads other than the audio
    // thread.
    void (*request_flush)(const Host* host);
};

// ---- state
struct IStream {
    void* ctx;
    // Returns the bytes read, which may be fewer than asked for, 0 at the end and a negative
    // number on error.
    std::int64_t (*read)(const IStream* stream, void* buffer, std::uint64_t size);
};
struct OStream {
    void* ctx;
    // Returns the bytes written, possibly fewer than offered, so callers loop; a negative number
    // is an error.
    std::int64_t (*write)(const OStream* stream, const void* buffer, std::uint64_t size);
};
struct PluginState {
    bool (*save)(const Plugin* plugin, const OStream* stream);
    bool (*load)(const Plugin* plugin, const IStream* stream);
};

// ---- ports
inline constexpr std::uint32_t NOTE_DIALECT_CLAP = 1u << 0;
// Dialects are bits and may be combined: CLAP and MIDI together give 3.
inline constexpr std::uint32_t NOTE_DIALECT_MIDI = 1u << 1;
inline constexpr std::uint32_t AUDIO_PORT_IS_MAIN = 1u << 0;

struct NotePortInfo {
    std::uint32_t id;
    std::uint32_t supported_dialects;
    std::uint32_t preferred_dialect;
    char name[NAME_SIZE];
};
struct PluginNotePorts {
    std::uint32_t (*count)(const Plugin* plugin, bool is_input);
    bool (*get)(const Plugin* plugin, std::uint32_t index, bool is_input, NotePortInfo* info);
};

struct AudioPortInfo {
    std::uint32_t id;
    char name[NAME_SIZE];
    std::uint32_t flags;
    std::uint32_t channel_count;
    // Null leaves the type unspecified.
    const char* port_type;
    std::uint32_t in_place_pair;
};
struct PluginAudioPorts {
    std::uint32_t (*count)(const Plugin* plugin, bool is_input);
    bool (*get)(const Plugin* plugin, std::uint32_t index, bool is_input, AudioPortInfo* info);
};

// One complete arrangement of ports, chosen as a unit by its id. For a direction without a main
// port the matching has_main flag is false.
struct AudioPortsConfig {
    std::uint32_t id;
    char name[NAME_SIZE];
    std::uint32_t input_port_count;
    std::uint32_t output_port_count;
    bool has_main_input;
    std::uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    std::uint32_t main_output_channel_count;
    const char* main_output_port_type;
};
struct PluginAudioPortsConfig {
    std::uint32_t (*count)(const Plugin* plugin);
    bool (*get)(const Plugin* plugin, std::uint32_t index, AudioPortsConfig* config);
    // Only allowed while the plug-in is deactivated, since it changes the channel counts.
    bool (*select)(const Plugin* plugin, std::uint32_t config_id);
};

// ---- gui (embedded X11 windows: physical pixels)
struct Window {
    const char* api;
    // `api` tells which member is valid; for WINDOW_API_X11 it is the window's id, not a pointer.
    union {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};
struct GuiResizeHints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    std::uint32_t aspect_ratio_width;
    std::uint32_t aspect_ratio_height;
};
// For an embedded window the host calls create, then set_scale, the size functions and set_parent,
// then show; destroy ends it.
struct PluginGui {
    bool (*is_api_supported)(const Plugin* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const Plugin* plugin, const char** api, bool* is_floating);
    bool (*create)(const Plugin* plugin, const char* api, bool is_floating);
    void (*destroy)(const Plugin* plugin);
    bool (*set_scale)(const Plugin* plugin, double scale);
    bool (*get_size)(const Plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*can_resize)(const Plugin* plugin);
    bool (*get_resize_hints)(const Plugin* plugin, GuiResizeHints* hints);
    // Reads a proposed size and overwrites it with the nearest one the plug-in can take, without
    // resizing.
    bool (*adjust_size)(const Plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*set_size)(const Plugin* plugin, std::uint32_t width, std::uint32_t height);
    bool (*set_parent)(const Plugin* plugin, const Window* window);
    bool (*set_transient)(const Plugin* plugin, const Window* window);
    void (*suggest_title)(const Plugin* plugin, const char* title);
    bool (*show)(const Plugin* plugin);
    bool (*hide)(const Plugin* plugin);
};
struct HostGui {
    void (*resize_hints_changed)(const Host* host);
    bool (*request_resize)(const Host* host, std::uint32_t width, std::uint32_t height);
    bool (*request_show)(const Host* host);
    bool (*request_hide)(const Host* host);
    void (*closed)(const Host* host, bool was_destroyed);
};

// ---- timers and file descriptors on the host's main thread
struct PluginTimerSupport {
    void (*on_timer)(const Plugin* plugin, std::uint32_t timer_id);
};
struct HostTimerSupport {
    // Fills in the id that on_timer later receives and that unregister_timer needs.
    bool (*register_timer)(const Host* host, std::uint32_t period_ms, std::uint32_t* timer_id);
    bool (*unregister_timer)(const Host* host, std::uint32_t timer_id);
};
inline constexpr std::uint32_t POSIX_FD_READ = 1u << 0;
inline constexpr std::uint32_t POSIX_FD_WRITE = 1u << 1;
inline constexpr std::uint32_t POSIX_FD_ERROR = 1u << 2;
struct PluginPosixFdSupport {
    void (*on_fd)(const Plugin* plugin, int fd, std::uint32_t flags);
};
// The descriptor itself identifies the registration; `flags` is a mask of the POSIX_FD bits to
// watch for.
struct HostPosixFdSupport {
    bool (*register_fd)(const Host* host, int fd, std::uint32_t flags);
    bool (*modify_fd)(const Host* host, int fd, std::uint32_t flags);
    bool (*unregister_fd)(const Host* host, int fd);
};

}  // extern "C"

// Twelve bytes of version, 4 of padding and three 8-byte pointers make 40. The checks in this
// block assume 64-bit pointers, so a 32-bit build stops here.
static_assert(sizeof(PluginEntry) == 40 && offsetof(PluginEntry, init) == 16 && offsetof(PluginEntry, get_factory) == 32);
static_assert(sizeof(PluginDescriptor) == 88 && offsetof(PluginDescriptor, features) == 80);
static_assert(sizeof(Plugin) == 96 && offsetof(Plugin, process) == 72);
static_assert(sizeof(Host) == 88 && offsetof(Host, get_extension) == 56);
static_assert(sizeof(Process) == 64 && offsetof(Process, frames_count) == 8 && offsetof(Process, transport) == 16 &&
              offsetof(Process, audio_inputs) == 24 && offsetof(Process, audio_outputs) == 32 &&
              offsetof(Process, audio_inputs_count) == 40 && offsetof(Process, audio_outputs_count) == 44 &&
              offsetof(Process, in_events) == 48 && offsetof(Process, out_events) == 56);
static_assert(sizeof(AudioBuffer) == 32 && offsetof(AudioBuffer, channel_count) == 16 &&
              offsetof(AudioBuffer, constant_mask) == 24);
static_assert(sizeof(EventHeader) == 16);
static_assert(sizeof(EventNote) == 40 && offsetof(EventNote, velocity) == 32);
static_assert(sizeof(EventNoteExpression) == 40 && offsetof(EventNoteExpression, value) == 32);
static_assert(sizeof(EventParamValue) == 56 && offsetof(EventParamValue, param_id) == 16 &&
              offsetof(EventParamValue, cookie) == 24 && offsetof(EventParamValue, value) == 48);
// Without a double or pointer the struct is aligned to 4, so 16 + 4 = 20 and no padding follows.
static_assert(sizeof(EventParamGesture) == 20);
static_assert(sizeof(EventMidi) == 24 && offsetof(EventMidi, data) == 18);
static_assert(sizeof(EventTransport) == 104 && offsetof(EventTransport, flags) == 16 &&
              offsetof(EventTransport, song_pos_beats) == 24 && offsetof(EventTransport, song_pos_seconds) == 32 &&
              offsetof(EventTransport, tempo) == 40);
static_assert(sizeof(ParamInfo) == 1320 && offsetof(ParamInfo, name) == 16 && offsetof(ParamInfo, module) == 272 &&
              offsetof(ParamInfo, min_value) == 1296);
static_assert(sizeof(AudioPortInfo) == 288 && offsetof(AudioPortInfo, flags) == 260 &&
              offsetof(AudioPortInfo, port_type) == 272);
static_assert(sizeof(NotePortInfo) == 268);
// Each bool takes 4 bytes with its padding: the first sits at 268, so its channel count follows at
// 272.
static_assert(sizeof(AudioPortsConfig) == 304);
static_assert(sizeof(InputEvents) == 24 && sizeof(OutputEvents) == 16);
static_assert(sizeof(IStream) == 16 && sizeof(OStream) == 16);
static_assert(sizeof(Window) == 16 && offsetof(Window, x11) == 8);
static_assert(sizeof(GuiResizeHints) == 12 && offsetof(GuiResizeHints, aspect_ratio_width) == 4);
// Counts entries only; their order has to be kept by hand, since two swapped functions give the
// same size.
static_assert(sizeof(PluginGui) == 15 * sizeof(void*) && sizeof(HostGui) == 5 * sizeof(void*));

}  // namespace vantorium::fw::clap
