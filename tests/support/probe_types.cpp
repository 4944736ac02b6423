/*
 * Puts a fake module kind in front of the user-type services already in the registry, so that
 * tests can register types without real user modules. Services for kind "probe" are answered here;
 * definitions of other kinds go on to the services that g_next points to. A definition made by
 * probe_def passes validate, becomes a ModuleInfo in build_info and a ProbeModule in instantiate.
 * install_probe_services must have run before any of the three is asked about another kind, since
 * g_next is null until then; probe_type sees to that itself.
 */
#include "probe_types.h"

#include <deque>
#include <memory>
#include <mutex>

#include "core/module.h"
#include "modules/registry.h"

namespace vantorium::test {

std::atomic<int> live_probes{0};

namespace {

// Owns every text and list that a probe's ModuleInfo is built from, together with that info, so
// one allocation carries them all. It must not be copied or moved once filled: the views taken in
// build_info point into its strings.
struct InfoStorage {
    std::string id, name, category, description;
    std::vector<std::string> texts;  // ids and names of params and ports
    std::vector<ParamInfo> params;
    std::vector<PortInfo> inputs, outputs;
    ModuleInfo info;
};

// The behaviours are looked up as substrings of the code once, at construction, so process
// compares no text.
class ProbeModule : public Module {
public:
    ProbeModule(std::shared_ptr<const ModuleInfo> info, const std::string& code)
        : info_(std::move(info)),
          audio_(code.find("audio") != std::string::npos),
          hostin_(code.find("hostin") != std::string::npos),
          midi_(code.find("midi") != std::string::npos),
          lights_(code.find("lights") != std::string::npos),
          beat_(code.find("beat") != std::string::npos) {
        ++live_probes;
    }
    ~ProbeModule() override { --live_probes; }

    const ModuleInfo& info() const override { return *info_; }
    void process(const Ctx& ctx, Io& io) override {
        // Kept for audio_out, which therefore returns the inputs of the latest process call, or
        // zeros before the first one.
        last_in0_ = io.inputs[0];
        last_in1_ = io.inputs[1];
        io.outputs[0] = io.inputs[0];
        io.outputs[1] = io.params[0];
        // Counts from zero: the first call after construction or a reset writes 0, the second 1.
        io.outputs[2] = static_cast<float>(samples_++);
        io.outputs[3] = static_cast<float>(io.connected);
        io.outputs[4] = host_l_;
        io.outputs[5] = static_cast<float>(midi_count_);
        io.outputs[6] = io.inputs[1] + io.inputs[2] + io.inputs[3];
        io.outputs[7] = beat_ ? (ctx.host ? static_cast<float>(ctx.host->beat) : -1.0f) : io.params[1];
        // Bounded by the type's own outputs as well as MAX_PORTS: a type with ten outputs passes
        // inputs 8 and 9 and leaves the rest alone. Outputs 0 to 7 are written whatever the shape.
        for (std::size_t k = 8; k < info_->outputs.size() && k < MAX_PORTS; ++k) io.outputs[k] = io.inputs[k];
    }
    // The count and the values kept start again; the MIDI waiting to go out goes.
    void reset(float) noexcept override {
        samples_ = 0;
        midi_count_ = 0;
        pending_count_ = sent_ = 0;
        host_l_ = last_in0_ = last_in1_ = 0.0f;
    }
    bool has_audio_out() const override { return audio_; }
    std::optional<std::pair<float, float>> audio_out() override {
        if (!audio_) return std::nullopt;
        return std::pair{last_in0_, last_in1_};
    }
    void lights(std::array<float, MAX_LIGHTS>& out) override {
        out[0] = 0.5f;
        out[1] = 0.25f;
    }
    void midi_in(const MidiMsg& m, std::span<const float, MAX_PARAMS>) override {
        ++midi_count_;
        // A full queue drops the message, though it has been counted above. Reading some messages
        // frees no room: after 512 arrivals and ten reads, the next arrival is still dropped until
        // midi_out has emptied the queue.
        if (midi_ && pending_count_ < pending_.size()) pending_[pending_count_++] = m;
    }
    bool sends_midi() const override { return midi_; }
    std::optional<MidiMsg> midi_out() override {
        // Only the call that finds nothing left rewinds both indexes, so a caller has to read
        // until nullopt to make the whole queue usable again.
        if (sent_ == pending_count_) {
            sent_ = pending_count_ = 0;
            return std::nullopt;
        }
        return pending_[sent_++];
    }
    bool wants_audio_in() const override { return hostin_; }
    void audio_in(float l, float) override { host_l_ = l; }

private:
    // Shared, so the description outlives the type's removal from the registry for as long as a
    // module uses it.
    std::shared_ptr<const ModuleInfo> info_;
    bool audio_, hostin_, midi_, lights_, beat_;
    std::uint64_t samples_ = 0;
    std::size_t midi_count_ = 0;
    std::array<MidiMsg, 512> pending_{};
    std::size_t pending_count_ = 0, sent_ = 0;
    float host_l_ = 0, last_in0_ = 0, last_in1_ = 0;
};

// The services that were installed before the probes; other kinds go there.
std::atomic<const UserTypeServices*> g_next{nullptr};

// Returns nullopt for an accepted definition, otherwise a text naming the first unknown node type.
std::optional<std::string> validate(const ModuleDef& def) {
    if (def.kind != "probe") return g_next.load()->validate(def);
    for (const NodeDef& n : def.nodes)
        if (!modules::find_info(n.type)) return std::string("unknown inner type: " + n.type);
    return std::nullopt;
}

// Any other text, an empty one included, gives Lin.
Curve curve_of(const std::string& c) { return c == "step" ? Curve::Step : c == "exp" ? Curve::Exp : Curve::Lin; }

std::shared_ptr<const ModuleInfo> build_info(const ModuleDef& def) {
    if (def.kind != "probe") return g_next.load()->build_info(def);
    auto store = std::make_shared<InfoStorage>();
    InfoStorage& s = *store;
    s.id = def.id;
    s.name = def.name;
    s.category = def.category;
    s.description = def.description;
    // Reserved before any view is taken: a reallocation would move the strings and leave earlier
    // views dangling. Params need two texts and ports one, so 4 params, 4 inputs and 8 outputs use
    // 20 of the 64 places.
    s.texts.reserve(4 * (def.params.size() + def.inputs.size() + def.outputs.size()));
    for (const ParamDef& p : def.params) {
        s.texts.push_back(p.id);
        std::string_view id = s.texts.back();
        s.texts.push_back(p.name);
        std::string_view name = s.texts.back();
        s.params.push_back(ParamInfo{id, name, p.min, p.max, p.default_value, "", curve_of(p.curve)});
    }
    auto ports = [&](const std::vector<PortDef>& in, std::vector<PortInfo>& out) {
        for (const PortDef& d : in) {
            s.texts.push_back(d.id);
            std::string_view id = s.texts.back();
            // The id serves as the name too, and the kind is Cv whatever the definition says.
            out.push_back(PortInfo{id, id, PortKind::Cv});
        }
    };
    ports(def.inputs, s.inputs);
    ports(def.outputs, s.outputs);
    const bool lights = def.code.find("lights") != std::string::npos;
    s.info = ModuleInfo{s.id, s.name, s.category, s.description, s.params, s.inputs, s.outputs, def.hp,
                        static_cast<std::uint8_t>(lights ? 2 : 0)};
    const ModuleInfo* info = &s.info;
    // The returned pointer addresses the info but shares ownership of the whole storage.
    return std::shared_ptr<const ModuleInfo>(std::move(store), info);
}

std::unique_ptr<Module> instantiate(const ModuleDef& def, std::shared_ptr<const ModuleInfo> info, float sr) {
    if (def.kind != "probe") return g_next.load()->instantiate(def, std::move(info), sr);
    return std::make_unique<ProbeModule>(std::move(info), def.code);
}

const UserTypeServices PROBE_SERVICES{validate, build_info, instantiate};

}  // namespace

void install_probe_services() {
    static const bool once = [] {
        // Must come before the probes are installed, and only once: a second run would store the
        // probe services as their own successor, and other kinds would recurse without end.
        g_next.store(&user_type_services());
        set_user_type_services(&PROBE_SERVICES);
        return true;
    }();
    (void)once;
}

std::string probe_type(const std::string& id, const std::string& code, int params, int inputs, int outputs) {
    install_probe_services();
    static std::mutex lock;
    // Makes the check and the registration one step for concurrent callers. An id already
    // registered keeps its first shape and code, whatever is passed now.
    std::lock_guard g(lock);
    if (!modules::is_user_type(id)) {
        auto r = modules::register_user_type(probe_def(id, code, params, inputs, outputs));
        if (!r) std::abort();
    }
    return id;
}

ModuleDef probe_def(const std::string& id, const std::string& code, int params, int inputs, int outputs) {
    ModuleDef d;
    d.id = id;
    d.name = id;
    d.kind = "probe";
    d.code = code;
    d.hp = 4;
    for (int i = 0; i < params; ++i) {
        ParamDef p;
        p.id = "p" + std::to_string(i);
        p.name = p.id;
        p.min = 0.0f;
        p.max = 1.0f;
        p.default_value = 0.0f;
        // With four params, p0 to p2 are linear from 0 to 1 and p3 steps from 0 to 8; a lone param
        // stays linear.
        p.curve = i == params - 1 && params > 1 ? "step" : "lin";
        if (p.curve == "step") p.max = 8.0f;
        d.params.push_back(p);
    }
    for (int i = 0; i < inputs; ++i) d.inputs.push_back(PortDef{"in" + std::to_string(i), "in", "cv", {}, {}});
    for (int i = 0; i < outputs; ++i) d.outputs.push_back(PortDef{"out" + std::to_string(i), "out", "cv", {}, {}});
    return d;
}

}  // namespace vantorium::test
