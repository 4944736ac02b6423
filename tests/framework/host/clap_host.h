/*
 * Wraps each C struct a CLAP plug-in sees in a C++ object that stores its own address in the
 * struct's context pointer, so that captureless lambdas can find their way back to it. Such an
 * object must therefore stay at one address while a plug-in holds its struct. A test opens a
 * Library, calls the entry's init, takes the factory and passes it with a Host to Plugin::create.
 * After activating the plug-in itself, the test gives Audio and event lists to run for each block.
 * Teardown goes the other way: Plugin::destroy, the entry's deinit, then Library::close.
 */
#pragma once
// A small CLAP host for tests: loads a library (or uses an entry already in
// the process), creates plug-ins and drives them through the C ABI only.
#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "clap_host_abi.h"
#include "main_loop.h"

namespace host::clap {

struct Library {
    void* handle = nullptr;
    const entry_t* entry = nullptr;

    // Failure is reported through null members: no handle if the library did not load, a handle
    // without entry if the symbol is absent. The caller tests entry before using it.
    static Library open(const std::string& path) {
        Library lib;
        // RTLD_NOW makes an unresolved function fail here and not at its first call. RTLD_LOCAL
        // keeps the plug-in's symbols from satisfying those of libraries loaded later.
        lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib.handle) lib.entry = static_cast<const entry_t*>(dlsym(lib.handle, "clap_entry"));
        return lib;
    }
    // There is no destructor, and copies share the handle, so one copy alone should close it.
    // Clearing both members makes a second close of the same object do nothing and leaves no
    // pointer into an unmapped library.
    void close() {
        if (handle) dlclose(handle);
        handle = nullptr;
        entry = nullptr;
    }
    // Needs a non-null entry whose init has already succeeded.
    const factory_t* factory() const {
        return static_cast<const factory_t*>(entry->get_factory("clap.plugin-factory"));
    }
};

// The host object, with the params extension so that the plug-in can ask for
// flushes and rescans, and for editors the gui, timer and fd extensions on
// a main loop of its own (which a test may withhold).
class Host {
public:
    Host() {
        host.clap_version = {1, 2, 2};
        host.host_data = this;
        host.name = "test host";
        host.vendor = "tests";
        host.url = "";
        host.version = "1";
        host.get_extension = &get_extension;
        // These three requests are taken and dropped: no restart, process call or main-thread
        // callback follows from them.
        host.request_restart = [](const host_t*) {};
        host.request_process = [](const host_t*) {};
        host.request_callback = [](const host_t*) {};
        // A rescan is only counted. The counters are atomic so that a test can read them while the
        // plug-in calls from another thread.
        params.rescan = [](const host_t* h, uint32_t) { self(h)->rescans.fetch_add(1); };
        params.clear = [](const host_t*, uint32_t, uint32_t) {};
        // The count goes up before the hook runs, so the hook already sees its own request
        // counted. It runs on the plug-in's calling thread, before request_flush returns.
        params.request_flush = [](const host_t* h) {
            self(h)->flush_requests.fetch_add(1);
            if (self(h)->on_flush_request) self(h)->on_flush_request();
        };
        gui.resize_hints_changed = [](const host_t*) {};
        // Records the wanted size and agrees, but resizes no window and does not call the
        // plug-in's set_size; that is left to the test.
        gui.request_resize = [](const host_t* h, uint32_t w, uint32_t hh) {
            self(h)->resize_requests.emplace_back(w, hh);
            return true;
        };
        gui.request_show = [](const host_t*) { return true; };
        gui.request_hide = [](const host_t*) { return true; };
        gui.closed = [](const host_t*, bool) {};
        // The extension is looked up at each tick, not at registration, because a plug-in may
        // register from its init, before the test has set `plugin`. Until then a tick does
        // nothing.
        timer_support.register_timer = [](const host_t* h, uint32_t period, uint32_t* id) {
            Host* s = self(h);
            *id = s->loop.add_timer(period, [s](uint32_t tid) {
                if (auto* ext = s->plugin_ext<plugin_timer_support_t>("clap.timer-support")) ext->on_timer(s->plugin, tid);
            });
            return true;
        };
        timer_support.unregister_timer = [](const host_t* h, uint32_t id) { return self(h)->loop.remove_timer(id); };
        fd_support.register_fd = [](const host_t* h, int fd, uint32_t flags) {
            Host* s = self(h);
            // The callback keeps the flags given at registration and passes those to on_fd, along
            // with the descriptor the loop reports.
            return s->loop.add_fd(fd, [s, flags](int f) {
                if (auto* ext = s->plugin_ext<plugin_posix_fd_support_t>("clap.posix-fd-support")) ext->on_fd(s->plugin, f, flags);
            });
        };
        fd_support.modify_fd = [](const host_t*, int, uint32_t) { return true; };
        fd_support.unregister_fd = [](const host_t* h, int fd) { return self(h)->loop.remove_fd(fd); };
    }
    // A copy's host_data and the loop's callbacks would still point at the first Host. Deleting
    // the copy also rules out a move.
    Host(const Host&) = delete;

    // Its address goes to the factory at creation, so the Host has to outlive the plug-in.
    host_t host{};
    host_params_t params{};
    host_gui_t gui{};
    host_timer_support_t timer_support{};
    host_posix_fd_support_t fd_support{};
    std::atomic<int> rescans{0};
    std::atomic<int> flush_requests{0};
    std::function<void()> on_flush_request;  // runs inside request_flush
    // The editor's side: the plug-in whose timers and fds the loop serves.
    const plugin_t* plugin = nullptr;
    // Both switches are read at each query, so they must be set before the plug-in asks for the
    // extensions, which it may do while being created.
    bool offer_timers = true;
    bool offer_fds = true;
    MainLoop loop;
    std::vector<std::pair<uint32_t, uint32_t>> resize_requests;

    // Null means either that no plug-in is set or that it lacks the extension. Nothing checks that
    // T fits the id, so the caller must pair them rightly.
    template <typename T>
    const T* plugin_ext(const char* id) const {
        return plugin ? static_cast<const T*>(plugin->get_extension(plugin, id)) : nullptr;
    }

private:
    static Host* self(const host_t* h) { return static_cast<Host*>(h->host_data); }
    // The tables returned are members of the Host and live as long as it does. Null tells the
    // plug-in that the extension is not supported.
    static const void* get_extension(const host_t* h, const char* id) {
        Host* s = self(h);
        if (std::strcmp(id, "clap.params") == 0) return &s->params;
        if (std::strcmp(id, "clap.gui") == 0) return &s->gui;
        if (std::strcmp(id, "clap.timer-support") == 0) return s->offer_timers ? &s->timer_support : nullptr;
        if (std::strcmp(id, "clap.posix-fd-support") == 0) return s->offer_fds ? &s->fd_support : nullptr;
        return nullptr;
    }
};

// Incoming events: each kept in its own byte buffer.
class InEvents {
public:
    InEvents() {
        list.ctx = this;
        list.size = [](const input_events_t* l) { return static_cast<uint32_t>(self(l)->items.size()); };
        list.get = [](const input_events_t* l, uint32_t i) -> const header_t* {
            auto* s = self(l);
            return i < s->items.size() ? reinterpret_cast<const header_t*>(s->items[i].data()) : nullptr;
        };
    }
    InEvents(const InEvents&) = delete;

    // Stores a byte copy in 64-bit words, which keeps the doubles and pointers inside an event
    // aligned. The size rounds up: a 40-byte note takes 5 words, a 20-byte gesture (20 + 7) / 8 =
    // 3. Events stay in the order added, with no sorting, so add them by rising time as CLAP
    // requires. Growing the outer vector moves no event's storage, so headers already handed out
    // remain valid until clear.
    template <typename T>
    void add(const T& ev) {
        std::vector<uint64_t> buf((sizeof(T) + 7) / 8);
        std::memcpy(buf.data(), &ev, sizeof(T));
        items.push_back(std::move(buf));
    }
    // On, off and choke share one layout, so `type` picks among them. A note_id of -1 means that
    // no particular id is named.
    void note(uint32_t time, uint16_t type, int16_t channel, int16_t key, double velocity, int32_t note_id = -1) {
        note_t n{};
        // The header's fields are size, time in frames from the block's start, event space 0
        // (CLAP's own), type and flags.
        n.header = {sizeof(note_t), time, 0, type, 0};
        n.note_id = note_id;
        n.port_index = 0;
        n.channel = channel;
        n.key = key;
        n.velocity = velocity;
        add(n);
    }
    // The pressure expression of the notes a key, a channel and an id name.
    void pressure(uint32_t time, int16_t channel, int16_t key, double value, int32_t note_id = -1) {
        note_expression_t x{};
        x.header = {sizeof x, time, 0, NOTE_EXPRESSION, 0};
        x.expression_id = 6;  // pressure
        x.note_id = note_id;
        x.channel = channel;
        x.key = key;
        x.value = value;
        add(x);
    }
    void param(uint32_t time, uint32_t id, double value) {
        param_value_t p{};
        p.header = {sizeof(param_value_t), time, 0, PARAM_VALUE, 0};
        p.param_id = id;
        // With -1 in all four address fields the value applies to the parameter as a whole, not to
        // one note. The cookie stays null, so the plug-in has to find the parameter by its id.
        p.note_id = -1;
        p.port_index = p.channel = p.key = -1;
        p.value = value;
        add(p);
    }
    void midi(uint32_t time, uint8_t b0, uint8_t b1, uint8_t b2) {
        midi_t m{};
        m.header = {sizeof(midi_t), time, 0, MIDI, 0};
        m.data[0] = b0;
        m.data[1] = b1;
        m.data[2] = b2;
        add(m);
    }
    // run does not empty the list, so without a clear between blocks the same events would be
    // delivered again.
    void clear() { items.clear(); }

    input_events_t list{};
    std::vector<std::vector<uint64_t>> items;

private:
    static InEvents* self(const input_events_t* l) { return static_cast<InEvents*>(l->ctx); }
};

// Outgoing events, copied as the plug-in pushes them.
class OutEvents {
public:
    OutEvents() {
        list.ctx = this;
        list.try_push = [](const output_events_t* l, const header_t* h) {
            auto* s = static_cast<OutEvents*>(l->ctx);
            // Clearing `accept` plays a host whose queue is full: the event is not stored and the
            // plug-in is told so.
            if (!s->accept) return false;
            // The pushed header need only live for the call, so the whole event is copied, its
            // length taken from its own size field.
            std::vector<uint64_t> buf((h->size + 7) / 8);
            std::memcpy(buf.data(), h, h->size);
            s->items.push_back(std::move(buf));
            return true;
        };
    }
    OutEvents(const OutEvents&) = delete;

    const header_t& header(size_t i) const { return *reinterpret_cast<const header_t*>(items[i].data()); }
    // No type check is made: look at header(i).type before choosing T, and keep i below
    // items.size().
    template <typename T>
    const T& as(size_t i) const {
        return *reinterpret_cast<const T*>(items[i].data());
    }

    output_events_t list{};
    std::vector<std::vector<uint64_t>> items;
    bool accept = true;
};

// Outgoing events in fixed storage: a list that never allocates, for the
// checks that count the heap around the audio path (the host's side of each
// call included).
struct FixedOutEvents {
    output_events_t list{};
    // Holds 1024 slots of 8 words, 64 bytes each, so 64 KiB lie within the object itself.
    std::array<std::array<uint64_t, 8>, 1024> items{};
    size_t count = 0;
    FixedOutEvents() {
        list.ctx = this;
        list.try_push = [](const output_events_t* l, const header_t* h) {
            auto* s = static_cast<FixedOutEvents*>(l->ctx);
            // Refuses an event when the slots are full or it is longer than 64 bytes. A 56-byte
            // parameter value fits; a 104-byte transport event does not.
            if (s->count == s->items.size() || h->size > sizeof(s->items[0])) return false;
            std::memcpy(s->items[s->count++].data(), h, h->size);
            return true;
        };
    }
    FixedOutEvents(const FixedOutEvents&) = delete;
    // Only slots below `count` hold pushed events. Setting `count` back to 0 reuses the storage.
    const header_t& at(size_t i) const { return *reinterpret_cast<const header_t*>(items[i].data()); }
};

// State streams over a string. The output one can take only a few bytes per
// call or fail; the input one can hand out small chunks or fail after a while.
class OStream {
public:
    OStream() {
        stream.ctx = this;
        stream.write = [](const ostream_t* s, const void* buf, uint64_t n) -> int64_t {
            auto* o = static_cast<OStream*>(s->ctx);
            if (o->fail) return -1;
            // A chunk of 0 means no limit. With chunk 3 and n 10, 3 bytes are taken and 3 is
            // returned, and the plug-in has to call again for the other 7.
            const uint64_t take = o->chunk && n > o->chunk ? o->chunk : n;
            o->data.append(static_cast<const char*>(buf), take);
            return static_cast<int64_t>(take);
        };
    }
    ostream_t stream{};
    std::string data;
    uint64_t chunk = 0;
    bool fail = false;
};

class IStream {
public:
    explicit IStream(std::string text) : data(std::move(text)) {
        stream.ctx = this;
        stream.read = [](const istream_t* s, void* buf, uint64_t n) -> int64_t {
            auto* i = static_cast<IStream*>(s->ctx);
            // The limit is tested only where a read starts. With fail_at 10 and no chunk limit, a
            // 16-byte read from 0 still succeeds, and the next one returns -1.
            if (i->fail_at != std::string::npos && i->pos >= i->fail_at) return -1;
            // At the end of the data this gives 0, which is returned as CLAP's end of stream.
            uint64_t take = std::min<uint64_t>(n, i->data.size() - i->pos);
            if (i->chunk && take > i->chunk) take = i->chunk;
            std::memcpy(buf, i->data.data() + i->pos, take);
            i->pos += take;
            return static_cast<int64_t>(take);
        };
    }
    istream_t stream{};
    std::string data;
    size_t pos = 0;
    uint64_t chunk = 0;
    size_t fail_at = std::string::npos;
};

// One created plug-in with its extensions.
struct Plugin {
    const plugin_t* p = nullptr;
    const plugin_params_t* params = nullptr;
    const plugin_state_t* state = nullptr;
    const plugin_note_ports_t* note_ports = nullptr;
    const plugin_audio_ports_t* audio_ports = nullptr;
    const plugin_audio_ports_config_t* configs = nullptr;

    // A null p means the factory made nothing. If init fails, p is set but the extensions are
    // null, and destroy is still due. Extensions are asked for only after init, and each may be
    // null if the plug-in lacks it.
    static Plugin create(const factory_t* f, const host_t* h, const char* id) {
        Plugin pl;
        pl.p = f->create_plugin(f, h, id);
        if (!pl.p || !pl.p->init(pl.p)) return pl;
        pl.params = static_cast<const plugin_params_t*>(pl.p->get_extension(pl.p, "clap.params"));
        pl.state = static_cast<const plugin_state_t*>(pl.p->get_extension(pl.p, "clap.state"));
        pl.note_ports = static_cast<const plugin_note_ports_t*>(pl.p->get_extension(pl.p, "clap.note-ports"));
        pl.audio_ports = static_cast<const plugin_audio_ports_t*>(pl.p->get_extension(pl.p, "clap.audio-ports"));
        pl.configs = static_cast<const plugin_audio_ports_config_t*>(pl.p->get_extension(pl.p, "clap.audio-ports-config"));
        return pl;
    }
    // Nothing calls this automatically, and copies share p, so destroy through one copy only and
    // deactivate first. The extension pointers are not cleared and must not be used afterwards.
    void destroy() {
        if (p) p->destroy(p);
        p = nullptr;
    }

    // Yields 0 if the plug-in fills nothing in, which cannot be told from a real id of 0.
    uint32_t param_id(size_t index) const {
        param_info_t info{};
        params->get_info(p, static_cast<uint32_t>(index), &info);
        return info.id;
    }
    // The -1.0 remains when the plug-in writes no value, for example for an id it does not know.
    double value(uint32_t id) const {
        double v = -1.0;
        params->get_value(p, id, &v);
        return v;
    }
    // Uses an unlimited stream; to try short or failing writes, call state->save with an OStream
    // set up for it. The marker text makes a failed save visible in comparisons.
    std::string save() const {
        OStream o;
        return state->save(p, &o.stream) ? o.data : std::string("<save failed>");
    }
    bool load(const std::string& text) const {
        IStream i(text);
        return state->load(p, &i.stream);
    }
};

// Audio buffers for one block: separate input and output channels.
struct Audio {
    // The pointer lists and buffers refer to these vectors' storage. A copied Audio would still
    // point at the original's samples, so pass it by reference.
    std::vector<std::vector<float>> in, out;
    std::vector<float*> in_ptrs, out_ptrs;
    audio_buffer_t in_buf{}, out_buf{};

    Audio(uint32_t in_channels, uint32_t out_channels, uint32_t frames)
        : in(in_channels, std::vector<float>(frames, 0.0f)), out(out_channels, std::vector<float>(frames, 0.0f)) {
        for (auto& c : in) in_ptrs.push_back(c.data());
        for (auto& c : out) out_ptrs.push_back(c.data());
        // Taken only once the pointer lists are full, since growing them could move their storage.
        in_buf.data32 = in_ptrs.data();
        in_buf.channel_count = in_channels;
        out_buf.data32 = out_ptrs.data();
        out_buf.channel_count = out_channels;
    }
};

// The plug-in must be active and processing, and `frames` must not exceed the length Audio was
// built with. Returns the plug-in's status, one of the ST_ values.
inline int32_t run(const Plugin& pl, uint32_t frames, Audio& audio, InEvents* in, OutEvents* out,
                   const transport_t* transport = nullptr) {
    process_t pr{};
    pr.frames_count = frames;
    pr.transport = transport;
    // Without input channels, as for an instrument, no input port is passed at all, rather than
    // one with zero channels.
    pr.audio_inputs = audio.in.empty() ? nullptr : &audio.in_buf;
    pr.audio_inputs_count = audio.in.empty() ? 0 : 1;
    pr.audio_outputs = &audio.out_buf;
    pr.audio_outputs_count = 1;
    pr.in_events = in ? &in->list : nullptr;
    pr.out_events = out ? &out->list : nullptr;
    return pl.p->process(pl.p, &pr);
}

inline transport_t playing_transport(double tempo, double beats) {
    transport_t t{};
    t.header = {sizeof(transport_t), 0, 0, 9, 0};
    // The flags say which fields count. Seconds and time signature are left at zero and not
    // flagged.
    t.flags = TR_TEMPO | TR_BEATS | TR_PLAYING;
    t.tempo = tempo;
    // CLAP positions are fixed point with 31 fractional bits, so 1.5 beats become 3221225472.
    t.song_pos_beats = static_cast<int64_t>(beats * 2147483648.0);
    return t;
}

}  // namespace host::clap
