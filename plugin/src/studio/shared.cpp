// Whole documents in and out of the shared studio: a restored text stored as
// pending, applied under the studio lock, and the text a save hands the host.
// The lock order is written in shared.h.
#include "studio/shared.h"

#include <thread>
#include <utility>

#include "formats/json_text.h"
#include "studio/data_folder.h"
#include "studio/json_values.h"
#include "studio/studio_log.h"
#include "studio/texts.h"

namespace vantorium {

nlohmann::json StudioShared::Locked::view() const {
    const std::lock_guard<std::mutex> hold(shared_->view_.lock);
    return shared_->view_.value;
}

void StudioShared::Locked::set_view(nlohmann::json value) const {
    const std::lock_guard<std::mutex> hold(shared_->view_.lock);
    shared_->view_.value = std::move(value);
}

void StudioShared::Locked::publish_macros() const { shared_->studio_.publish_macros(shared_->snapshot); }

std::optional<Engine> StudioShared::Locked::take_idle_engine() const {
    return std::exchange(shared_->idle_engine_, std::nullopt);
}

void StudioShared::Locked::lend_engine(Engine* engine) const noexcept { shared_->lent_engine_ = engine; }

void EngineGate::shut() noexcept {
    // A block lasts a few milliseconds at most; nothing here holds up the audio thread.
    constexpr auto POLL = std::chrono::microseconds(50);
    shut_.store(true, std::memory_order_seq_cst);
    while (in_block_.load(std::memory_order_seq_cst)) std::this_thread::sleep_for(POLL);
}

StudioShared::Locked::~Locked() {
    if (!lock_.owns_lock()) return;
    // No samples: the call only applies the queued commands.
    if (shared_->idle_engine_) shared_->idle_engine_->process_no_input({}, {});
    // Modules the engine retired are destroyed here, by whichever thread held
    // the studio, so that without an editor's frames the retired ring does
    // not fill and leave them to the audio thread.
    shared_->studio_.poll();
}

std::shared_ptr<StudioShared> StudioShared::create(StudioKind kind) {
    // Before the studio: its starting patch and later loads may use them.
    const std::uint32_t custom_modules = load_custom_modules();
    return std::make_shared<StudioShared>(Token{}, kind, custom_modules);
}

namespace {

// The studio and the engine made beside its first handle.
std::pair<Studio, Engine> first_studio(StudioKind kind) { return Studio::create(INITIAL_SAMPLE_RATE, kind); }

}  // namespace

StudioShared::StudioShared(Token, StudioKind studio_kind, std::uint32_t custom_modules)
    : StudioShared(first_studio(studio_kind), custom_modules) {}

StudioShared::StudioShared(std::pair<Studio, Engine> first, std::uint32_t custom_modules)
    : studio_(std::move(first.first)),
      idle_engine_(std::move(first.second)),
      custom_module_count(custom_modules),
      kind(studio_.kind) {
    // The starting patch's commands wait on the ring: apply them now.
    idle_engine_->process_no_input({}, {});
    studio_.poll();
    // A save that times out before any save succeeded still writes a real
    // document: the new studio's.
    last_saved_.text = studio_.plugin_document(nullptr);
}

StudioShared::Locked StudioShared::lock_studio() {
    return Locked(*this, std::unique_lock<TimedLock>(studio_lock_));
}

std::optional<StudioShared::Locked> StudioShared::try_lock_studio_for(std::chrono::milliseconds wait) {
    std::unique_lock<TimedLock> lock(studio_lock_, wait);
    if (!lock.owns_lock()) return std::nullopt;
    return Locked(*this, std::move(lock));
}

bool StudioShared::has_pending_state() {
    const std::lock_guard<std::mutex> hold(pending_state_.lock);
    return pending_state_.text.has_value();
}

void StudioShared::set_pending_state(std::string text) {
    // The counter moves with the text, so the apply that takes the text knows
    // which restore it ends.
    const std::lock_guard<std::mutex> hold(pending_state_.lock);
    pending_state_.text = std::move(text);
    restore_counter_.fetch_add(1, std::memory_order_seq_cst);
}

void StudioShared::restore_document(std::string text, const std::array<float, MACRO_COUNT>& macro_values) {
    set_pending_state(std::move(text));
    if (!apply_pending_state(macro_values, RESTORE_LOCK_TIMEOUT))
        studio_log(std::string(studio_text::RESTORE_DEFERRED));
}

std::string StudioShared::exchange_last_saved(std::string text) {
    const std::lock_guard<std::mutex> hold(last_saved_.lock);
    return std::exchange(last_saved_.text, std::move(text));
}

bool StudioShared::apply_pending_state(const std::array<float, MACRO_COUNT>& macro_values,
                                       std::optional<std::chrono::milliseconds> wait) {
    if (!has_pending_state()) return true;
    const std::optional<Locked> held = wait ? try_lock_studio_for(*wait) : std::optional<Locked>(lock_studio());
    if (!held) return false;
    // Taken out only now: until the studio is held, a save finds it pending.
    // From the same step on, a save that times out writes the restored text,
    // as it would have while the text was pending: with no moment between
    // the two, a save that waited through the engine gate below or a stalled
    // thread never writes the studio as it was before. An empty text is no
    // document and keeps the copy there is.
    std::optional<std::string> text;
    std::optional<std::string> previous;
    std::uint64_t restore = 0;
    {
        const std::lock_guard<std::mutex> hold(pending_state_.lock);
        text = std::exchange(pending_state_.text, std::nullopt);
        restore = restore_count();
        if (text && !text->empty()) previous = exchange_last_saved(*text);
    }
    // Another thread applied it while this one waited for the studio.
    if (!text) return true;

    // From here to open() no block runs the engine: it takes the commands
    // queued so far (room for the document's), then the document's, on this
    // thread, and the next block plays the restored studio whole.
    held->shut_engine_gate();
    if (lent_engine_) lent_engine_->apply_commands();
    apply_taken(*held, *text, std::move(previous), macro_values);
    if (lent_engine_) lent_engine_->apply_commands();
    applied_restores_.store(restore, std::memory_order_seq_cst);
    held->open_engine_gate();
    return true;
}

void StudioShared::apply_taken(const Locked& held, const std::string& text, std::optional<std::string> previous,
                               const std::array<float, MACRO_COUNT>& macro_values) {
    const auto document = json_io::parse(text);
    if (!document) {
        studio_log(std::string(studio_text::RESTORE_NOT_JSON) + document.error());
        // The studio is as it was, and so is the copy that describes it.
        if (previous) exchange_last_saved(std::move(*previous));
    } else {
        // The old table goes before the first command of the new modules, so
        // no old target is written into them; a refusal republishes it below.
        snapshot.withdraw();
        if (auto read = held->read_json(*document, &macro_values); !read) {
            studio_log(std::string(studio_text::RESTORE_REFUSED) + read.error());
            // Refused whole, its view too: a save writes the studio as it was.
            exchange_last_saved(held->plugin_document(held.view()));
        } else {
            if (const nlohmann::json* view = json_values::member(*document, studio_text::KEY_VIEW)) held.set_view(*view);
            for (const std::string& warning : *read) studio_log(std::string(studio_text::RESTORE_WARNING) + warning);
        }
    }
    held.publish_macros();
}

std::string StudioShared::save_document(const std::array<float, MACRO_COUNT>& values) {
    {
        const std::lock_guard<std::mutex> hold(pending_state_.lock);
        // An empty text is no document and applying it changes nothing, so the
        // studio's own document is saved instead of losing it.
        if (pending_state_.text && !pending_state_.text->empty()) return *pending_state_.text;
    }
    if (const auto held = try_lock_studio_for(SAVE_LOCK_TIMEOUT)) {
        (*held)->apply_macros(values);
        std::string text = (*held)->plugin_document(held->view());
        exchange_last_saved(text);
        return text;
    }
    const std::lock_guard<std::mutex> hold(last_saved_.lock);
    return last_saved_.text;
}

std::array<float, MACRO_COUNT> StudioShared::macro_values() const noexcept {
    std::array<float, MACRO_COUNT> values{};
    for (std::size_t i = 0; i < MACRO_COUNT; ++i) values[i] = macro_values_[i].load();
    return values;
}

void StudioShared::store_macro_value(std::size_t index, float value) noexcept {
    if (index < MACRO_COUNT) macro_values_[index].store(value);
}

}  // namespace vantorium
