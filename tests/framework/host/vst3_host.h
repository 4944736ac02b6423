/*
 * Plays the host's part against a plug-in's raw vtables. Module yields the factory, Plugin::create
 * makes the object from it, start() brings it to processing, and Block::run passes it one block of
 * audio. In the other direction the plug-in calls back into small host objects (streams, event
 * lists, parameter queues, edit handler, view frame, run loop), which keep what they receive in
 * public fields for the test to read. Teardown runs backwards: stop(), release(), then
 * Module::close().
 */
#pragma once
// A small VST3 host for tests: loads a module (or uses the factory already in
// the process), creates the plug-in object and drives it through the vtables.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "main_loop.h"
#include "vst3_host_abi.h"

namespace host::vst3 {

// Plain handle pair without a destructor: the test calls close() itself, and copies share the same
// library handle and factory reference, so only one of them may be closed.
struct Module {
    void* handle = nullptr;
    void* factory = nullptr;  // IPluginFactory3*
    using GetFactory = void* (*)();
    using Entry = bool (*)(void*);
    using Exit = bool (*)();

    // Failure is told by a null factory. If dlopen fails, handle is null as well; if an entry
    // point is missing or ModuleEntry refuses, handle stays set and close() is still needed to
    // unload the library.
    static Module open(const std::string& path) {
        Module m;
        m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m.handle) return m;
        auto entry = reinterpret_cast<Entry>(dlsym(m.handle, "ModuleEntry"));
        auto get = reinterpret_cast<GetFactory>(dlsym(m.handle, "GetPluginFactory"));
        // The exit function is looked up before ModuleEntry is called, so a module that lacks it
        // is not entered at all.
        if (!entry || !get || !dlsym(m.handle, "ModuleExit") || !entry(m.handle)) return m;
        m.factory = get();
        return m;
    }
    void close() {
        // The factory goes first because its release code lives in the library that dlclose may
        // unmap. Plug-in objects must have been released before this for the same reason.
        if (factory) vt<unknown_vt>(factory).release(factory);
        if (handle) {
            if (auto exit = reinterpret_cast<Exit>(dlsym(handle, "ModuleExit"))) exit();
            dlclose(handle);
        }
        // Cleared so that a second close() does nothing.
        handle = factory = nullptr;
    }
};

// ---- host-side objects. Each starts with its vtable pointer. Their
// reference counts are not used: the test owns them on the stack.

inline res_t no_query(void*, const unsigned char*, void** obj) {
    *obj = nullptr;
    return NO_INTERFACE;
}
// Serves as both add_ref and release. The answer never reaches 0 and nothing is freed, which suits
// objects that live on the test's stack.
inline uint32_t one(void*) { return 1; }

// An in-memory state stream with switches for short and failing reads. The plug-in gets the
// object's address as the interface pointer, so vtbl must stay the first member; the table's
// functions cast that address back to Stream.
struct Stream {
    const stream_vt* vtbl;
    std::string data;
    size_t pos = 0;
    int32_t chunk = 0;            // at most this many bytes per call (0: any)
    bool fail_reads = false;      // read answers an error
    // Compared with the position at the start of a read only. With fail_at 10 and pos 8, a read of
    // 8 still delivers its bytes up to 16, and the next one fails.
    size_t fail_at = std::string::npos;

    explicit Stream(std::string text = {}) : vtbl(&table()), data(std::move(text)) {}
    static const stream_vt& table() {
        static const stream_vt t{
            {&no_query, &one, &one},
            [](void* s, void* buf, int32_t n, int32_t* done) -> res_t {
                auto* st = static_cast<Stream*>(s);
                if (st->fail_reads || st->pos >= st->fail_at) {
                    if (done) *done = 0;
                    return FALSE_;
                }
                // With 10 bytes stored and pos 8, a request for 4 takes 2. At the very end it
                // takes 0 and still answers OK, so a reader has to look at the count to notice the
                // end.
                int32_t take = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(n), st->data.size() - st->pos));
                // With chunk 3, a request for 8 delivers 3 and answers OK, which shows whether the
                // caller loops until it has everything.
                if (st->chunk && take > st->chunk) take = st->chunk;
                std::memcpy(buf, st->data.data() + st->pos, static_cast<size_t>(take));
                st->pos += static_cast<size_t>(take);
                if (done) *done = take;
                return OK;
            },
            [](void* s, void* buf, int32_t n, int32_t* done) -> res_t {
                auto* st = static_cast<Stream*>(s);
                // Writing appends to data and leaves pos alone, so a fresh stream that was written
                // to can be read from its start without a seek. A set chunk shortens writes as it
                // does reads.
                int32_t take = st->chunk && n > st->chunk ? st->chunk : n;
                st->data.append(static_cast<const char*>(buf), static_cast<size_t>(take));
                if (done) *done = take;
                return OK;
            },
            [](void* s, int64_t p, int32_t mode, int64_t* out) -> res_t {
                auto* st = static_cast<Stream*>(s);
                // Mode 0 counts from the start, 1 from the current position, and other values from
                // the end.
                const int64_t base = mode == 0 ? 0 : mode == 1 ? static_cast<int64_t>(st->pos) : static_cast<int64_t>(st->data.size());
                // A target before the start is clamped: pos 4 with mode 1 and p -10 gives -6,
                // which becomes 0.
                st->pos = static_cast<size_t>(std::max<int64_t>(0, base + p));
                if (out) *out = static_cast<int64_t>(st->pos);
                return OK;
            },
            [](void* s, int64_t* out) -> res_t {
                if (out) *out = static_cast<int64_t>(static_cast<Stream*>(s)->pos);
                return OK;
            }};
        return t;
    }
};

// Usable as input, filled by the helpers below, or as output, filled by the plug-in through
// add_event. Events are copied in and out and keep the order they were added in; nothing sorts
// them by offset.
struct EventList {
    const event_list_vt* vtbl;
    std::vector<event_t> events;
    EventList() : vtbl(&table()) {}
    static const event_list_vt& table() {
        static const event_list_vt t{
            {&no_query, &one, &one},
            [](void* l) { return static_cast<int32_t>(static_cast<EventList*>(l)->events.size()); },
            [](void* l, int32_t i, event_t* e) -> res_t {
                auto& ev = static_cast<EventList*>(l)->events;
                // An index outside the list leaves the caller's event untouched.
                if (i < 0 || static_cast<size_t>(i) >= ev.size()) return INVALID;
                *e = ev[static_cast<size_t>(i)];
                return OK;
            },
            [](void* l, event_t* e) -> res_t {
                static_cast<EventList*>(l)->events.push_back(*e);
                return OK;
            }};
        return t;
    }
    void note_on(int32_t offset, int16_t channel, int16_t pitch, float velocity, int32_t note_id = -1) {
        event_t e{};
        e.offset = offset;
        e.type = 0;
        // The braces follow the field order of the ABI struct: tuning comes before velocity here,
        // and length is 0. The type set above tells the reader which union member is valid.
        e.note_on = {channel, pitch, 0.0f, velocity, 0, note_id};
        events.push_back(e);
    }
    void note_off(int32_t offset, int16_t channel, int16_t pitch, float velocity, int32_t note_id = -1) {
        event_t e{};
        e.offset = offset;
        e.type = 1;
        // Here tuning is the last field, unlike in note_on, so the two initialiser lists cannot be
        // swapped.
        e.note_off = {channel, pitch, velocity, note_id, 0.0f};
        events.push_back(e);
    }
    void poly_pressure(int32_t offset, int16_t channel, int16_t pitch, float pressure) {
        event_t e{};
        e.offset = offset;
        e.type = 3;
        // The note id is fixed at -1, so the note is named by channel and pitch alone.
        e.poly_pressure = {channel, pitch, pressure, -1};
        events.push_back(e);
    }
    // Takes no channel or pitch: the target is found by note_id, which should be the id given to
    // note_on earlier.
    void note_expression(int32_t offset, uint32_t type_id, int32_t note_id, double value) {
        event_t e{};
        e.offset = offset;
        e.type = 4;
        e.note_expression = {type_id, note_id, value};
        events.push_back(e);
    }
};

// The points of one parameter within a block, as pairs of sample offset and value. A test may fill
// points directly or through add_point.
struct ValueQueue {
    const value_queue_vt* vtbl;
    uint32_t id;
    std::vector<std::pair<int32_t, double>> points;
    explicit ValueQueue(uint32_t pid) : vtbl(&table()), id(pid) {}
    static const value_queue_vt& table() {
        static const value_queue_vt t{
            {&no_query, &one, &one},
            [](void* q) { return static_cast<ValueQueue*>(q)->id; },
            [](void* q) { return static_cast<int32_t>(static_cast<ValueQueue*>(q)->points.size()); },
            [](void* q, int32_t i, int32_t* off, double* v) -> res_t {
                auto& p = static_cast<ValueQueue*>(q)->points;
                if (i < 0 || static_cast<size_t>(i) >= p.size()) return INVALID;
                *off = p[static_cast<size_t>(i)].first;
                *v = p[static_cast<size_t>(i)].second;
                return OK;
            },
            [](void* q, int32_t off, double v, int32_t* i) -> res_t {
                auto& p = static_cast<ValueQueue*>(q)->points;
                // Appends even when the offset is already present and does not sort; the index
                // handed back is that of the new last point, 2 for the third one.
                p.emplace_back(off, v);
                *i = static_cast<int32_t>(p.size() - 1);
                return OK;
            }};
        return t;
    }
};

// Holds borrowed pointers: the queues must outlive the process call that reads them. It serves as
// input only, as add_parameter_data hands out no queue.
struct ParamChanges {
    const param_changes_vt* vtbl;
    std::vector<ValueQueue*> queues;
    ParamChanges() : vtbl(&table()) {}
    static const param_changes_vt& table() {
        static const param_changes_vt t{
            {&no_query, &one, &one},
            [](void* c) { return static_cast<int32_t>(static_cast<ParamChanges*>(c)->queues.size()); },
            [](void* c, int32_t i) -> void* {
                auto& q = static_cast<ParamChanges*>(c)->queues;
                // The pointer is returned as an interface pointer, which works because ValueQueue
                // begins with its vtable pointer.
                return i >= 0 && static_cast<size_t>(i) < q.size() ? q[static_cast<size_t>(i)] : nullptr;
            },
            [](void*, const uint32_t*, int32_t*) -> void* { return nullptr; }};
        return t;
    }
};

// Writes down the plug-in's edit and restart calls as text, in the order they arrive, so a test
// can compare whole sequences.
struct Handler {
    const handler_vt* vtbl;
    std::vector<std::string> calls;  // "begin 123", "perform 123 0.25", "end 123", "restart 4"
    std::function<void(const std::string&)> hook;  // runs inside the call, after it is recorded
    // Starts at 1 for the test's own reference. Release only counts down and frees nothing, so a
    // test can check that the plug-in gave back what it took.
    uint32_t refs = 1;
    Handler() : vtbl(&table()) {}
    void record(std::string call) {
        calls.push_back(call);
        // The hook gets the local string, not the element in calls: if it provokes further calls,
        // the vector may grow and move its elements while the hook runs.
        if (hook) hook(call);
    }
    static const handler_vt& table() {
        static const handler_vt t{
            {&no_query, [](void* h) { return ++static_cast<Handler*>(h)->refs; },
             [](void* h) { return --static_cast<Handler*>(h)->refs; }},
            [](void* h, uint32_t id) -> res_t {
                static_cast<Handler*>(h)->record("begin " + std::to_string(id));
                return OK;
            },
            [](void* h, uint32_t id, double v) -> res_t {
                // Through C++23, std::to_string writes a double with six decimals, so 0.25 is
                // recorded as "0.250000".
                static_cast<Handler*>(h)->record("perform " + std::to_string(id) + " " + std::to_string(v));
                return OK;
            },
            [](void* h, uint32_t id) -> res_t {
                static_cast<Handler*>(h)->record("end " + std::to_string(id));
                return OK;
            },
            [](void* h, int32_t flags) -> res_t {
                static_cast<Handler*>(h)->record("restart " + std::to_string(flags));
                return OK;
            }};
        return t;
    }
};

// The host's run loop on a MainLoop: the view's timer and event handlers
// are called through their own interface pointers.
struct RunLoop {
    const run_loop_vt* vtbl;
    // Registered handlers are called only while the test runs this loop with run_for.
    MainLoop loop;
    // One handler may appear several times, once per registration; unregistering it drops them
    // together.
    std::vector<std::pair<void*, uint32_t>> timers;  // (handler, loop id)
    std::vector<std::pair<void*, int>> handlers;     // (handler, fd)
    RunLoop() : vtbl(&table()) {}
    // Drops every registration of `handler`; INVALID when it had none.
    template <typename K, typename F>
    static res_t forget(std::vector<std::pair<void*, K>>& list, void* handler, F&& remove) {
        const auto before = list.size();
        // The predicate also undoes the registration in the loop. That works because erase_if
        // tests each element exactly once. With two of three entries belonging to the handler,
        // remove runs twice, the size falls from 3 to 1 and the answer is OK.
        std::erase_if(list, [&](const auto& e) {
            if (e.first != handler) return false;
            remove(e.second);
            return true;
        });
        return list.size() < before ? OK : INVALID;
    }
    static const run_loop_vt& table() {
        static const run_loop_vt t{
            {&no_query, &one, &one},
            [](void* l, void* handler, int fd) -> res_t {
                auto* s = static_cast<RunLoop*>(l);
                // The loop holds one callback per descriptor, so a second registration of the same
                // fd answers INVALID and leaves the list alone. The raw handler pointer is
                // captured without adding a reference: the handler must stay alive until it is
                // unregistered.
                if (!handler || !s->loop.add_fd(fd, [handler](int f) { vt<event_handler_vt>(handler).on_fd_is_set(handler, f); }))
                    return INVALID;
                s->handlers.emplace_back(handler, fd);
                return OK;
            },
            [](void* l, void* handler) -> res_t {
                auto* s = static_cast<RunLoop*>(l);
                // May be called from inside on_fd_is_set, since the loop runs a copy of the
                // callback.
                return forget(s->handlers, handler, [s](int fd) { s->loop.remove_fd(fd); });
            },
            [](void* l, void* handler, uint64_t ms) -> res_t {
                auto* s = static_cast<RunLoop*>(l);
                if (!handler) return INVALID;
                // Duplicates are accepted here: registering a handler twice gives it two timers. A
                // period of 0 is raised to 1 ms by add_timer.
                const uint32_t id = s->loop.add_timer(static_cast<uint32_t>(ms), [handler](uint32_t) {
                    vt<timer_handler_vt>(handler).on_timer(handler);
                });
                s->timers.emplace_back(handler, id);
                return OK;
            },
            [](void* l, void* handler) -> res_t {
                auto* s = static_cast<RunLoop*>(l);
                return forget(s->timers, handler, [s](uint32_t id) { s->loop.remove_timer(id); });
            }};
        return t;
    }
};

// The view's frame; it hands out the run loop when it has one.
struct Frame {
    const plug_frame_vt* vtbl;
    // Borrowed; left null, the frame behaves like a host that offers no run loop.
    RunLoop* run_loop = nullptr;
    std::vector<view_rect_t> resizes;
    uint32_t refs = 1;
    Frame() : vtbl(&table()) {}
    static const plug_frame_vt& table() {
        static const plug_frame_vt t{
            {[](void* f, const unsigned char* iid, void** obj) -> res_t {
                 auto* s = static_cast<Frame*>(f);
                 // Only the run loop's id is answered, compared over its 16 bytes. No reference is
                 // added because RunLoop does not count them.
                 if (s->run_loop && std::memcmp(iid, RUN_LOOP.b, 16) == 0) {
                     *obj = s->run_loop;
                     return OK;
                 }
                 *obj = nullptr;
                 return NO_INTERFACE;
             },
             [](void* f) { return ++static_cast<Frame*>(f)->refs; },
             [](void* f) { return --static_cast<Frame*>(f)->refs; }},
            [](void* f, void*, view_rect_t* r) -> res_t {
                // The request is only noted. The view's on_size is not called from here, so a test
                // that wants the resize completed does that itself.
                static_cast<Frame*>(f)->resizes.push_back(*r);
                return OK;
            }};
        return t;
    }
};

// ---- the plug-in object, seen through its interfaces

struct Plugin {
    // Up to three interface pointers, each holding its own reference: the component from
    // create_instance, the other two from queries on it.
    void* component = nullptr;
    void* processor = nullptr;
    void* controller = nullptr;

    static Plugin create(void* factory, const unsigned char* cid) {
        Plugin p;
        void* obj = nullptr;
        // On failure the three pointers are null, so the caller should check component before
        // using the accessors.
        if (vt<factory3_vt>(factory).create_instance(factory, cid, COMPONENT.b, &obj) != OK) return p;
        p.component = obj;
        vt<unknown_vt>(obj).query(obj, PROCESSOR.b, &p.processor);
        vt<unknown_vt>(obj).query(obj, CONTROLLER.b, &p.controller);
        return p;
    }
    void release() {
        // Each reference is given back through the pointer it was obtained for, the component's
        // last. Null pointers are skipped, so a second release() does nothing.
        for (void* o : {processor, controller, component})
            if (o) vt<unknown_vt>(o).release(o);
        component = processor = controller = nullptr;
    }

    // These accessors read through the pointer unchecked; the matching interface must be present.
    const component_vt& comp() const { return vt<component_vt>(component); }
    const processor_vt& proc() const { return vt<processor_vt>(processor); }
    const controller_vt& ctrl() const { return vt<controller_vt>(controller); }

    // Initialises, sets up, activates and then starts processing, in that order, because the setup
    // must be known before activation. The first refusal ends the chain with false, and the steps
    // already taken are not undone.
    bool start(double rate = 48000.0, int32_t max_block = 512) const {
        // The sample size of 0 matches the one Block puts into its process data. Blocks run later
        // should not have more frames than max_block.
        setup_t s{0, 0, max_block, rate};
        return comp().initialize(component, nullptr) == OK && proc().setup_processing(processor, &s) == OK &&
               comp().set_active(component, 1) == OK && proc().set_processing(processor, 1) == OK;
    }
    // Undoes start() in reverse and ignores the results.
    void stop() const {
        proc().set_processing(processor, 0);
        comp().set_active(component, 0);
        comp().terminate(component);
    }
    uint32_t param_id(int32_t index) const {
        // Zeroed first, so the answer is 0 if the plug-in refuses the index and writes nothing.
        param_info_t info{};
        ctrl().get_parameter_info(controller, index, &info);
        return info.id;
    }
    std::string save() const {
        Stream s;
        // A failure comes back as a marker text instead of an empty string, so it cannot be
        // mistaken for an empty state.
        return comp().get_state(component, &s) == OK ? s.data : std::string("<save failed>");
    }
    res_t load(const std::string& text) const {
        // Reads a copy of the text from position 0, without short or failing reads; tests of those
        // build their own Stream.
        Stream s(text);
        return comp().set_state(component, &s);
    }
};

// One block's audio and process data.
struct Block {
    // The members point at one another: data at the buses, the buses at the pointer arrays, those
    // at the samples. A copied or moved Block would still point into the old one, so keep it where
    // it was built.
    std::vector<std::vector<float>> in, out;
    std::vector<float*> in_ptrs, out_ptrs;
    bus_buffers_t in_bus{}, out_bus{};
    // Events, parameter changes and the context pointer start out null; a test that needs them
    // sets them before run(), for example data.context to &context.
    process_data_t data{};
    context_t context{};

    Block(uint32_t in_channels, uint32_t out_channels, int32_t frames)
        : in(in_channels, std::vector<float>(static_cast<size_t>(frames), 0.0f)),
          out(out_channels, std::vector<float>(static_cast<size_t>(frames), 0.0f)) {
        for (auto& c : in) in_ptrs.push_back(c.data());
        for (auto& c : out) out_ptrs.push_back(c.data());
        in_bus = {static_cast<int32_t>(in_channels), 0, in_ptrs.data()};
        // Every silence bit is set beforehand, so it shows if the processor leaves the mask
        // untouched.
        out_bus = {static_cast<int32_t>(out_channels), ~uint64_t{0}, out_ptrs.data()};
        data.sample_size = 0;
        data.samples = frames;
        // With no input channels there is no input bus at all, as for an instrument, rather than a
        // bus of zero channels.
        data.num_inputs = in_channels ? 1 : 0;
        data.inputs = in_channels ? &in_bus : nullptr;
        data.num_outputs = 1;
        data.outputs = &out_bus;
    }
    // Can be called repeatedly; buffers and event lists are not cleared between runs.
    res_t run(const Plugin& p) { return p.proc().process(p.processor, &data); }
};

}  // namespace host::vst3
