// The shared studio under every thread a plug-in instance has, at once: the
// host restoring and saving, the background task applying, the editor holding
// the studio for whole frames (some longer than a save waits), and a stand-in
// audio thread that try-locks the snapshot and stores its single values.
//
// Restore k is a valid document named "r{k}", a text that is not JSON, or an
// empty text. After each restore the restoring thread saves and checks the
// result: the text just restored, or a document of a state that the restores
// so far can have left. A valid restore leaves itself. An invalid or empty one
// changes nothing, but may have replaced valid ones before they were applied,
// so it leaves the state last seen or any valid restore since. A document that
// a save builds or falls back to names the state as it is, which becomes the
// state last seen. A free-running saver checks the same over the restores its
// save overlaps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "formats/json_text.h"
#include "studio/shared.h"

using namespace vantorium;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// The run goes on until it has seen this much of what it is about, however
// slowly a busy machine gets there: restores, and the editor's long frames
// with saves that waited through them.
constexpr int MIN_RESTORES = 20;
constexpr int MIN_LONG_FRAMES = 5;
// Only a hang takes this long.
constexpr auto GIVE_UP = std::chrono::seconds(60);
// Every this many frames the editor holds the studio longer than a save waits.
constexpr int LONG_FRAME_EVERY = 25;
constexpr auto LONG_FRAME = milliseconds(450);
constexpr auto FRAME = milliseconds(3);
// The starting patch is state 0.
constexpr int STARTING_STATE = 0;

enum class Restore { Valid, NotJson, Empty };

Restore kind_of(int k) {
    if (k % 5 == 0) return Restore::Empty;
    if (k % 3 == 0) return Restore::NotJson;
    return Restore::Valid;
}

// One VCA and the name "r{k}", bare or inside a plug-in document. The
// documents carry no macro assignment: nothing drains the command ring before
// an activation, so saves push no commands.
std::string restore_text(int k) {
    switch (kind_of(k)) {
        case Restore::Empty: return "";
        case Restore::NotJson: return "not JSON " + std::to_string(k);
        case Restore::Valid: break;
    }
    const std::string studio = R"({"format":"cordalith-patch","version":1,"modules":[{"id":0,"type":"vca",)"
                               R"("params":{"level":0.5},"meta":{}}],"cables":[],"game":{"name":"r)" +
                               std::to_string(k) + "\"}}";
    if (k % 2 == 0) return studio;
    return R"({"format":"vantorium-plugin","fx":false,"version":1,"view":{"zoom":)" + std::to_string(k) +
           R"(},"patch":)" + studio + "}";
}

// The state a saved document names: 0 for the starting patch, k for "r{k}";
// none for a text that is no such document.
std::optional<int> state_of(const std::string& text) {
    const auto value = json_io::parse(text);
    if (!value || !value->is_object()) return std::nullopt;
    const nlohmann::json& studio = value->contains("patch") ? (*value)["patch"] : *value;
    if (!studio.is_object() || !studio.contains("game") || !studio["game"].contains("name")) return std::nullopt;
    const auto& name = studio["game"]["name"];
    if (!name.is_string()) return std::nullopt;
    const std::string s = name.get<std::string>();
    if (s == "First voice") return STARTING_STATE;
    if (s.size() < 2 || s[0] != 'r') return std::nullopt;
    return std::stoi(s.substr(1));
}

// What the restores so far can have left, step by step.
class History {
public:
    History() : possible_{{STARTING_STATE}} {}

    // Before restore k is stored: the states it can leave.
    void announce(int k) {
        const std::lock_guard<std::mutex> hold(lock_);
        if (kind_of(k) == Restore::Valid) {
            candidates_.insert(k);
            possible_.push_back({k});
        } else {
            possible_.push_back(candidates_);
        }
        announced_.store(k);
    }
    void stored(int k) { completed_.store(k); }
    // A save that named the state as it is.
    void narrow_to(int state) {
        const std::lock_guard<std::mutex> hold(lock_);
        candidates_ = {state};
    }

    int completed() const { return completed_.load(); }
    int announced() const { return announced_.load(); }

    // Whether a save that started after restore `from` was stored and ended
    // before restore `to` was announced may have returned the text.
    bool allows(const std::string& text, int from, int to) const {
        if (text.empty()) return false;
        const std::lock_guard<std::mutex> hold(lock_);
        for (int k = std::max(from, 1); k <= to; ++k)
            if (text == restore_text(k)) return true;
        const auto state = state_of(text);
        if (!state) return false;
        for (int k = from; k <= to; ++k)
            if (possible_[static_cast<std::size_t>(k)].contains(*state)) return true;
        return false;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::set<int>> possible_;  // by restore, as announced
    // The state last seen, and every valid restore since: an invalid or empty
    // restore leaves one of these, whichever was applied last.
    std::set<int> candidates_{STARTING_STATE};
    std::atomic<int> announced_{0};
    std::atomic<int> completed_{0};
};

}  // namespace

TEST(StudioSharedThreads, SavesNeverLoseARestoreUnderEveryThreadAtOnce) {
    const auto shared = StudioShared::create(StudioKind::Instrument);
    {
        const auto studio = shared->lock_studio();
        studio.publish_macros();
    }
    History history;
    std::atomic<bool> stop{false};
    std::atomic<int> saver_failures{0}, slow_saves{0}, long_frames{0};

    std::thread applier([&] {
        while (!stop.load()) {
            shared->apply_pending_state(shared->macro_values());
            std::this_thread::yield();
        }
    });
    std::thread editor([&] {
        for (int frame = 1; !stop.load(); ++frame) {
            if (shared->has_pending_state()) shared->apply_pending_state(shared->macro_values());
            const auto studio = shared->lock_studio();
            studio->poll();
            (void)studio->module_ids();
            (void)shared->peak_left.load();
            (void)shared->host_tempo.load();
            const bool long_frame = frame % LONG_FRAME_EVERY == 0;
            std::this_thread::sleep_for(long_frame ? LONG_FRAME : FRAME);
            studio.set_view(nlohmann::json{{"zoom", frame % 40}, {"pan", {1, 2}}});
            if (long_frame) long_frames.fetch_add(1);
        }
    });
    std::thread audio([&] {
        MacroTargets targets{};
        std::uint64_t seen_revision = 0, seen_restore = 0;
        for (std::uint32_t block = 0; !stop.load(); ++block) {
            (void)shared->snapshot.try_copy(targets, seen_revision);
            seen_restore = std::max(seen_restore, shared->restore_count());
            const float v = static_cast<float>(block % 100) / 100.0f;
            for (std::size_t i = 0; i < MACRO_COUNT; ++i) shared->store_macro_value(i, v);
            shared->peak_left.store(v);
            shared->peak_right.store(v);
            shared->host_tempo.store(120.0f);
            shared->host_playing.store(block & 1u);
            std::this_thread::yield();
        }
    });
    std::thread saver([&] {
        while (!stop.load()) {
            const int from = history.completed();
            const auto start = steady_clock::now();
            const std::string text = shared->save_document(shared->macro_values());
            if (steady_clock::now() - start >= milliseconds(350)) slow_saves.fetch_add(1);
            const int to = history.announced();
            if (!history.allows(text, from, to)) {
                saver_failures.fetch_add(1);
                ADD_FAILURE() << "free save between restores " << from << " and " << to << ": " << text;
            }
        }
    });

    // The restoring thread, which also checks a save after each restore.
    std::mt19937 rng(16);
    const auto seen_enough = [&](int restores) {
        return restores >= MIN_RESTORES && long_frames.load() >= MIN_LONG_FRAMES && slow_saves.load() > 0;
    };
    const auto give_up = steady_clock::now() + GIVE_UP;
    int restores = 0;
    for (int k = 1; !seen_enough(restores) && steady_clock::now() < give_up; ++k) {
        const std::string text = restore_text(k);
        history.announce(k);
        shared->set_pending_state(text);
        history.stored(k);
        restores = k;
        if (rng() % 2) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
        const std::string saved = shared->save_document(shared->macro_values());
        ASSERT_FALSE(saved.empty()) << "restore " << k;
        if (!text.empty() && saved == text) continue;  // still pending
        const auto state = state_of(saved);
        ASSERT_TRUE(state) << "restore " << k << " saved " << saved;
        ASSERT_TRUE(history.allows(saved, k, k)) << "restore " << k << " saved state " << *state;
        if (kind_of(k) == Restore::Valid) {
            ASSERT_EQ(*state, k);
        }
        history.narrow_to(*state);
    }
    stop.store(true);
    saver.join();
    audio.join();
    editor.join();
    applier.join();

    RecordProperty("restores", restores);
    RecordProperty("slow_saves", slow_saves.load());
    EXPECT_EQ(saver_failures.load(), 0);
    // The editor's long frames made some saves fall back to the last saved copy.
    EXPECT_TRUE(seen_enough(restores)) << restores << " restores, " << long_frames.load() << " long frames and "
                                       << slow_saves.load() << " slow saves in " << GIVE_UP.count() << " s";
    // Everything restored was applied in the end.
    shared->apply_pending_state(shared->macro_values());
    EXPECT_FALSE(shared->has_pending_state());
}
