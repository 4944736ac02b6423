/*
 * Lets host code call a plug-in, and be called by it, using nothing but memory layout. An
 * interface id built by iid() is passed to query or create_instance, the pointer that comes back
 * is read with vt<V>(), and the chosen slot is called with that same pointer as first argument.
 * Structs cross the boundary by address, so both sides must agree on each offset; the
 * static_asserts at the end stop the build when a size or a checked offset moves.
 */
#pragma once
// The test hosts' own view of the VST3 ABI on Linux x86-64, declared apart
// from the plug-in side: interfaces as plain C vtables (the object pointer is
// the first argument), structs by byte offset.
#include <cstddef>
#include <cstdint>

namespace host::vst3 {

using res_t = int32_t;
// Success is 0 and FALSE_ is positive, so results have to be compared with OK and not tested for
// truth or sign.
inline constexpr res_t OK = 0, FALSE_ = 1, INVALID = 2, NO_INTERFACE = -1;

// Passed as a bare pointer to its 16 bytes, through b, and compared bytewise.
struct Iid {
    unsigned char b[16];
};
// Four 32-bit words, each stored big-endian.
constexpr Iid iid(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // Filled byte by byte so that the result does not depend on the machine's own byte order.
    Iid r{};
    const uint32_t w[4] = {a, b, c, d};
    // i / 4 picks the word and 3 - i % 4 the byte, highest first: COMPONENT's first word
    // 0xE831FF31 becomes E8 31 FF 31. Copying the words on little-endian x86-64 would give 31 FF
    // 31 E8 and match no interface.
    for (int i = 0; i < 16; ++i) r.b[i] = static_cast<unsigned char>(w[i / 4] >> (8 * (3 - i % 4)));
    return r;
}
inline constexpr Iid UNKNOWN = iid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
inline constexpr Iid FACTORY3 = iid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
inline constexpr Iid COMPONENT = iid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr Iid PROCESSOR = iid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr Iid CONTROLLER = iid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline constexpr Iid MIDI_MAPPING = iid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
inline constexpr Iid CONTEXT_REQUIREMENTS = iid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
inline constexpr Iid STREAM = iid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
inline constexpr Iid HANDLER = iid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
inline constexpr Iid EVENT_LIST = iid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
inline constexpr Iid PARAM_CHANGES = iid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
inline constexpr Iid VALUE_QUEUE = iid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
inline constexpr Iid PLUG_VIEW = iid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
inline constexpr Iid PLUG_FRAME = iid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
inline constexpr Iid RUN_LOOP = iid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
inline constexpr Iid TIMER_HANDLER = iid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
inline constexpr Iid EVENT_HANDLER = iid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
inline constexpr Iid CONTENT_SCALE = iid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

extern "C" {

// ---- structs
struct factory_info_t {
    char vendor[64];
    char url[256];
    char email[128];
    // Lies at 64 + 256 + 128 = 448, already a multiple of 4, so no padding comes before it.
    int32_t flags;
};
struct class_info_t {
    unsigned char cid[16];
    int32_t cardinality;
    char category[32];
    // Starts at 16 + 4 + 32 = 52. The two longer class structs begin with the same fields up to
    // here.
    char name[64];
};
struct class_info2_t {
    unsigned char cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
    // At 52 + 64 = 116; sub_categories then follows at 120.
    uint32_t class_flags;
    char sub_categories[128];
    char vendor[64];
    char version[64];
    char sdk_version[64];
};
struct class_info_w_t {
    unsigned char cid[16];
    int32_t cardinality;
    char category[32];
    // Two bytes per character, so the name takes 128 bytes and class_flags moves to 52 + 128 =
    // 180. The category texts stay single-byte.
    char16_t name[64];
    uint32_t class_flags;
    char sub_categories[128];
    char16_t vendor[64];
    char16_t version[64];
    char16_t sdk_version[64];
};
struct bus_info_t {
    int32_t media_type;
    int32_t direction;
    int32_t channel_count;
    char16_t name[128];
    // At 12 + 128 * 2 = 268, after the UTF-16 name.
    int32_t bus_type;
    uint32_t flags;
};
struct param_info_t {
    uint32_t id;
    char16_t title[128];
    char16_t short_title[128];
    char16_t units[128];
    // The id and three texts of 256 bytes put this at 4 + 768 = 772, and the double behind it
    // lands on 776, a multiple of 8, without padding.
    int32_t step_count;
    double default_normalized;
    int32_t unit_id;
    int32_t flags;
};
struct setup_t {
    int32_t process_mode;
    int32_t sample_size;
    int32_t max_samples;
    // Three 4-byte fields end at 12; alignment of the double moves it to 16.
    double sample_rate;
};
struct bus_buffers_t {
    int32_t channels;
    // One bit per channel, bit 0 for the first. It sits at offset 8, after four bytes of padding.
    uint64_t silence;
    // One pointer per channel, each to that channel's own samples; channels are not interleaved.
    float** buffers;
};
// Only the fields the tests use have names; the gap arrays hold the place of the others, so their
// sizes must not change.
struct context_t {
    uint32_t state;
    double sample_rate;
    int64_t project_time_samples;
    // Covers bytes 24 to 39, which puts project_time_music at 40.
    unsigned char gap1[16];
    double project_time_music;
    // Covers bytes 48 to 71, which puts tempo at 72.
    unsigned char gap2[24];
    double tempo;
    unsigned char gap3[32];
};
struct event_t {
    int32_t bus;
    // Sample position within the block, counted from its first frame.
    int32_t offset;
    double ppq;
    uint16_t flags;
    // Selects the valid union member; the host's helpers use 0 for note_on, 1 for note_off, 3 for
    // poly_pressure and 4 for note_expression.
    uint16_t type;
    // Begins at 24: type ends at 20 and the union needs 8-byte alignment.
    union {
        struct {
            int16_t channel, pitch;
            float tuning, velocity;
            int32_t length, note_id;
        } note_on;
        struct {
            int16_t channel, pitch;
            float velocity;
            int32_t note_id;
            float tuning;
        } note_off;
        struct {
            int16_t channel, pitch;
            float pressure;
            int32_t note_id;
        } poly_pressure;
        struct {
            uint32_t type_id;
            int32_t note_id;
            double value;
        } note_expression;
        struct {
            uint8_t control;
            int8_t channel, value, value2;
        } cc_out;
        struct {
            uint32_t size, type;
            const uint8_t* bytes;
        } data;  // its pointer gives the union 8-byte alignment
        // Fixes the union at 24 bytes and so the event at 48; the largest named member, note_on,
        // needs only 20.
        unsigned char raw[24];
    };
};
struct process_data_t {
    int32_t mode;
    int32_t sample_size;
    int32_t samples;
    int32_t num_inputs;
    int32_t num_outputs;
    // Arrays with one element per bus, with num_inputs and num_outputs giving their lengths. The
    // five integers before them end at 20, so this pointer starts at 24.
    bus_buffers_t* inputs;
    bus_buffers_t* outputs;
    void* in_changes;   // IParameterChanges*
    void* out_changes;  // IParameterChanges*
    void* in_events;    // IEventList*
    void* out_events;   // IEventList*
    context_t* context;
};

// ---- vtables (slot order)
struct unknown_vt {
    // These three slots open each interface table here, so vt<unknown_vt>() works on a pointer to
    // any of them. A slot's position is its meaning: one inserted or swapped makes a call reach a
    // different function.
    res_t (*query)(void*, const unsigned char*, void**);
    uint32_t (*add_ref)(void*);
    uint32_t (*release)(void*);
};
struct factory3_vt {
    unknown_vt u;
    res_t (*get_factory_info)(void*, factory_info_t*);
    int32_t (*count_classes)(void*);
    res_t (*get_class_info)(void*, int32_t, class_info_t*);
    // Takes the class id and the wanted interface id, and writes the new object's pointer to the
    // last argument with a reference the caller must release.
    res_t (*create_instance)(void*, const void*, const void*, void**);
    res_t (*get_class_info2)(void*, int32_t, class_info2_t*);
    res_t (*get_class_info_unicode)(void*, int32_t, class_info_w_t*);
    res_t (*set_host_context)(void*, void*);
};
struct component_vt {
    unknown_vt u;
    // Initialize and terminate also open controller_vt. Plugin::start reaches them through the
    // component only.
    res_t (*initialize)(void*, void*);
    res_t (*terminate)(void*);
    res_t (*get_controller_class_id)(void*, unsigned char*);
    res_t (*set_io_mode)(void*, int32_t);
    int32_t (*get_bus_count)(void*, int32_t, int32_t);
    res_t (*get_bus_info)(void*, int32_t, int32_t, int32_t, bus_info_t*);
    res_t (*get_routing_info)(void*, void*, void*);
    res_t (*activate_bus)(void*, int32_t, int32_t, int32_t, uint8_t);
    // The flag is a single byte in the ABI, hence uint8_t and not int32_t; the same goes for
    // set_processing.
    res_t (*set_active)(void*, uint8_t);
    // State passes through a stream interface pointer; Plugin::load and save give it a Stream from
    // the stack.
    res_t (*set_state)(void*, void*);
    res_t (*get_state)(void*, void*);
};
struct processor_vt {
    unknown_vt u;
    res_t (*set_bus_arrangements)(void*, uint64_t*, int32_t, uint64_t*, int32_t);
    res_t (*get_bus_arrangement)(void*, int32_t, int32_t, uint64_t*);
    res_t (*can_process_sample_size)(void*, int32_t);
    uint32_t (*get_latency_samples)(void*);
    // Belongs before set_active, the order Plugin::start keeps.
    res_t (*setup_processing)(void*, setup_t*);
    res_t (*set_processing)(void*, uint8_t);
    res_t (*process)(void*, process_data_t*);
    uint32_t (*get_tail_samples)(void*);
};
struct controller_vt {
    unknown_vt u;
    res_t (*initialize)(void*, void*);
    res_t (*terminate)(void*);
    // Receives the component's state, whereas set_state below it is for the controller's own. The
    // signatures are equal, so the compiler would not notice a mix-up.
    res_t (*set_component_state)(void*, void*);
    res_t (*set_state)(void*, void*);
    res_t (*get_state)(void*, void*);
    int32_t (*get_parameter_count)(void*);
    res_t (*get_parameter_info)(void*, int32_t, param_info_t*);
    // Writes UTF-16 text into a buffer the caller provides, which must hold 128 characters as VST3
    // defines it.
    res_t (*get_param_string_by_value)(void*, uint32_t, double, char16_t*);
    res_t (*get_param_value_by_string)(void*, uint32_t, const char16_t*, double*);
    double (*normalized_param_to_plain)(void*, uint32_t, double);
    double (*plain_param_to_normalized)(void*, uint32_t, double);
    double (*get_param_normalized)(void*, uint32_t);
    res_t (*set_param_normalized)(void*, uint32_t, double);
    res_t (*set_component_handler)(void*, void*);
    // Returns a view as an interface pointer to be read with plug_view_vt, or null if there is
    // none.
    void* (*create_view)(void*, const char*);
};
struct midi_mapping_vt {
    unknown_vt u;
    res_t (*get_midi_controller_assignment)(void*, int32_t, int16_t, int16_t, uint32_t*);
};
struct context_requirements_vt {
    unknown_vt u;
    uint32_t (*get_requirements)(void*);
};
struct stream_vt {
    unknown_vt u;
    // The last argument receives the number of bytes really moved, which may be less than asked
    // for even when the result is OK.
    res_t (*read)(void*, void*, int32_t, int32_t*);
    res_t (*write)(void*, void*, int32_t, int32_t*);
    res_t (*seek)(void*, int64_t, int32_t, int64_t*);
    res_t (*tell)(void*, int64_t*);
};
struct event_list_vt {
    unknown_vt u;
    int32_t (*get_event_count)(void*);
    res_t (*get_event)(void*, int32_t, event_t*);
    res_t (*add_event)(void*, event_t*);
};
struct value_queue_vt {
    unknown_vt u;
    uint32_t (*get_parameter_id)(void*);
    int32_t (*get_point_count)(void*);
    // Writes the sample offset and then the value of the point at the given index.
    res_t (*get_point)(void*, int32_t, int32_t*, double*);
    res_t (*add_point)(void*, int32_t, double, int32_t*);
};
struct param_changes_vt {
    unknown_vt u;
    int32_t (*get_parameter_count)(void*);
    // Returns a pointer to be read with value_queue_vt, not a struct.
    void* (*get_parameter_data)(void*, int32_t);
    void* (*add_parameter_data)(void*, const uint32_t*, int32_t*);
};
struct handler_vt {
    unknown_vt u;
    res_t (*begin_edit)(void*, uint32_t);
    res_t (*perform_edit)(void*, uint32_t, double);
    res_t (*end_edit)(void*, uint32_t);
    res_t (*restart_component)(void*, int32_t);
};

// ---- editor views
struct view_rect_t {
    int32_t left, top, right, bottom;
};
struct plug_view_vt {
    unknown_vt u;
    res_t (*is_platform_type_supported)(void*, const char*);
    // The parent window comes as a pointer-sized value, and the string names the platform type it
    // belongs to.
    res_t (*attached)(void*, void*, const char*);
    res_t (*removed)(void*);
    res_t (*on_wheel)(void*, float);
    res_t (*on_key_down)(void*, char16_t, int16_t, int16_t);
    res_t (*on_key_up)(void*, char16_t, int16_t, int16_t);
    res_t (*get_size)(void*, view_rect_t*);
    res_t (*on_size)(void*, view_rect_t*);
    res_t (*on_focus)(void*, uint8_t);
    res_t (*set_frame)(void*, void*);
    res_t (*can_resize)(void*);
    res_t (*check_size_constraint)(void*, view_rect_t*);
};
struct plug_frame_vt {
    unknown_vt u;
    // The plug-in asks for a size through this slot, naming its view in the second argument;
    // on_size is how the host tells the view its size.
    res_t (*resize_view)(void*, void*, view_rect_t*);
};
struct run_loop_vt {
    unknown_vt u;
    res_t (*register_event_handler)(void*, void*, int);
    res_t (*unregister_event_handler)(void*, void*);
    // The interval is in milliseconds. The handler pointer is called back through
    // timer_handler_vt, the one for descriptors through event_handler_vt.
    res_t (*register_timer)(void*, void*, uint64_t);
    res_t (*unregister_timer)(void*, void*);
};
struct timer_handler_vt {
    unknown_vt u;
    // Returns nothing, unlike most slots here, so a handler cannot report a failure to the loop.
    void (*on_timer)(void*);
};
struct event_handler_vt {
    unknown_vt u;
    void (*on_fd_is_set)(void*, int);
};
struct content_scale_vt {
    unknown_vt u;
    res_t (*set_content_scale_factor)(void*, float);
};

}  // extern "C"

// Calls slot `m` of the interface whose vtable type is V on object `obj`.
template <typename V>
const V& vt(void* obj) {
    // An object starts with the address of its table: the inner dereference reads that address,
    // the outer one yields the table. Nothing is checked, so obj must not be null and V must be
    // the interface the pointer was obtained for. The caller then picks a slot and passes obj
    // again as its first argument.
    return **static_cast<const V* const*>(obj);
}

static_assert(sizeof(view_rect_t) == 16);
// A wrong size matters because the plug-in writes into structs the host allocates: too small a
// struct would let it overwrite the memory behind.
static_assert(sizeof(factory_info_t) == 452 && offsetof(factory_info_t, flags) == 448);
static_assert(sizeof(class_info_t) == 116 && offsetof(class_info_t, name) == 52);
static_assert(sizeof(class_info2_t) == 440 && offsetof(class_info2_t, sub_categories) == 120 &&
              offsetof(class_info2_t, sdk_version) == 376);
static_assert(sizeof(class_info_w_t) == 696 && offsetof(class_info_w_t, class_flags) == 180);
static_assert(sizeof(bus_info_t) == 276 && offsetof(bus_info_t, bus_type) == 268);
static_assert(sizeof(param_info_t) == 792 && offsetof(param_info_t, step_count) == 772 &&
              offsetof(param_info_t, default_normalized) == 776 && offsetof(param_info_t, flags) == 788);
static_assert(sizeof(setup_t) == 24 && offsetof(setup_t, sample_rate) == 16);
static_assert(sizeof(bus_buffers_t) == 24 && offsetof(bus_buffers_t, buffers) == 16);
static_assert(sizeof(context_t) == 112 && offsetof(context_t, project_time_music) == 40 && offsetof(context_t, tempo) == 72);
// Adds up as 4 + 4 + 8 + 2 + 2 = 20, padded to 24 for the union, plus its 24 bytes, 48 in all.
// Lists of events in a vector rely on the same size.
static_assert(sizeof(event_t) == 48 && offsetof(event_t, type) == 18 && offsetof(event_t, note_on) == 24);
// After the two bus pointers at 24 and 32 come the four interface pointers from 40 to 71 and the
// context at 72.
static_assert(sizeof(process_data_t) == 80 && offsetof(process_data_t, in_changes) == 40 &&
              offsetof(process_data_t, context) == 72);

}  // namespace host::vst3
