#pragma once
// The one object that every thread of a plug-in instance shares: the studio
// behind its lock, and the few values that cross threads without that lock.
// The plug-in object, its parameters, the editor and the background task hold
// it through a shared pointer.
//
// Locks, and the order that keeps them free of deadlock:
//   studio       (timed) the editor for a whole frame, activation, applying a
//                restored document, and a save (waiting 400 ms at most)
//   view         inside the studio lock only
//   snapshot     inside the studio lock only (publishing); the audio thread
//                only ever try-locks it
//   pending      alone, or inside the studio lock
//   last saved   alone, inside the studio lock, or inside pending (where
//                applying a restored document takes the text out)
//   library      the editor's library thread (library_worker.h): alone, or
//                inside the studio lock; that thread takes none of the above
// The studio lock is taken only by a thread that holds no other lock, and no
// thread waits for any lock while it holds view, snapshot, last saved or
// library, nor for any but last saved while it holds pending; so no cycle can
// form. Applying a restored document takes the pending text out only once it
// holds the studio lock, and makes it the last saved copy in the same step
// (or, when the studio refuses it, the studio's own document): a save that
// runs meanwhile finds the text still pending, or waits for the studio, or
// falls back to a copy that already is the restored state. That is why
// pending and last saved are taken inside the studio lock, never the other
// way round, and last saved inside pending.
//
// The audio thread takes no lock but the snapshot's try-lock. It stores the
// macro values, peaks, tempo and playing flag as single relaxed atomics, and
// reads the restore counts and the snapshot revision.
//
// A restored document goes into the engine that plays whole, between two
// blocks: the plug-in lends that engine to the studio (Locked::lend_engine),
// and applying the document shuts the engine gate (below), waits for the block
// in progress to end, applies the commands it pushed on its own thread and
// opens the gate again. The audio thread plays silence while the gate is shut
// or while a restore waits to be applied, never a part of a studio.
//
// The engine's rings have one consumer at a time, and the consumer moves: the
// audio thread within a block, the applying thread between two blocks. The
// gate's handshake orders each hand-over: the applying thread goes on once
// shut() has read the store by which the last block left, and a block goes
// on once enter() has read the store of open(); each is a seq_cst store read
// by a seq_cst load, so all that one thread did with the rings happens
// before the other's next pop. Activation relies on one more thing: it
// withdraws the lent engine before it rebuilds the studio and lends the new
// engine only once that is in place, so a restore applied meanwhile finds no
// engine lent and leaves its commands in the new engine's ring, where the
// first block's apply_commands takes them before anything is played.
//
// Until the first activation no audio thread runs an engine, yet the editor,
// a restore and the host's calls edit the studio. The engine made with the
// first handle is kept as the idle engine and drained of its commands each
// time the studio lock is released, so those edits never fill the command
// ring; activation takes it out when it installs the engine that plays.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "studio/macro_snapshot.h"
#include "studio/studio.h"
#include "studio/timed_lock.h"

namespace vantorium {

// How long a save waits for the studio before it writes the last saved copy.
inline constexpr std::chrono::milliseconds SAVE_LOCK_TIMEOUT{400};
// How long the host's restore waits for the studio before it leaves the
// document to the background task.
inline constexpr std::chrono::milliseconds RESTORE_LOCK_TIMEOUT{400};

// A single value that one thread stores and others read without a lock.
// Nothing is ordered by it, so relaxed access is enough.
template <typename T>
class RelaxedAtomic {
public:
    static_assert(std::atomic<T>::is_always_lock_free, "the audio thread stores it");
    constexpr RelaxedAtomic(T initial = T{}) noexcept : value_(initial) {}
    T load() const noexcept { return value_.load(std::memory_order_relaxed); }
    void store(T value) noexcept { value_.store(value, std::memory_order_relaxed); }

private:
    std::atomic<T> value_;
};

// Keeps the audio thread's blocks and a thread that uses the engine between
// them apart. The audio thread enters with two atomic operations and never
// waits; the other side shuts it and waits for the block in progress.
class EngineGate {
public:
    // Audio thread: one block's right to run the engine; none while shut.
    class Pass {
    public:
        explicit Pass(EngineGate& gate) noexcept : gate_(gate.enter() ? &gate : nullptr) {}
        ~Pass() {
            if (gate_) gate_->leave();
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        explicit operator bool() const noexcept { return gate_ != nullptr; }

    private:
        EngineGate* gate_;
    };

    // Inside the studio lock only (StudioShared::Locked), so one thread at a
    // time: keeps new blocks out and waits until the block in progress, if
    // any, is over.
    void shut() noexcept;
    void open() noexcept { shut_.store(false, std::memory_order_seq_cst); }

private:
    // Both sides store their own flag before they read the other's, each in
    // the one total order of seq_cst operations, so at most one goes on.
    bool enter() noexcept {
        in_block_.store(true, std::memory_order_seq_cst);
        if (!shut_.load(std::memory_order_seq_cst)) return true;
        in_block_.store(false, std::memory_order_seq_cst);
        return false;
    }
    void leave() noexcept { in_block_.store(false, std::memory_order_seq_cst); }

    std::atomic<bool> shut_{false};
    std::atomic<bool> in_block_{false};
};

class StudioShared {
    struct Token {};

public:
    // The studio with the studio lock held; released when this goes. The view
    // slot and the macro publication are reached only through it, which keeps
    // their locks inside the studio lock.
    class Locked {
    public:
        Locked(Locked&&) noexcept = default;
        Locked& operator=(Locked&&) = delete;
        // Drains the idle engine, if there still is one, destroys the modules
        // the engine retired, then unlocks.
        ~Locked();

        Studio& operator*() const noexcept { return shared_->studio_; }
        Studio* operator->() const noexcept { return &shared_->studio_; }
        // A copy of the editor's view slot (null until a view is written).
        nlohmann::json view() const;
        void set_view(nlohmann::json value) const;
        // Copies the studio's macro assignments into the shared snapshot.
        void publish_macros() const;
        // Hands over the idle engine (none once taken). The caller that
        // installs an engine of its own takes it, and destroys it after unlocking.
        std::optional<Engine> take_idle_engine() const;
        // The engine that plays, from the plug-in object (null withdraws it):
        // applying a restored document applies its commands to it between
        // two blocks. The lender withdraws it before it destroys or moves it.
        void lend_engine(Engine* engine) const noexcept;

    private:
        friend class StudioShared;
        Locked(StudioShared& shared, std::unique_lock<TimedLock> lock) noexcept
            : shared_(&shared), lock_(std::move(lock)) {}
        // The applying thread's side of the engine gate, which only a holder
        // of the studio lock may shut: keeps new blocks out and waits for the
        // one in progress; then lets blocks in again.
        void shut_engine_gate() const noexcept { shared_->engine_gate_.shut(); }
        void open_engine_gate() const noexcept { shared_->engine_gate_.open(); }
        StudioShared* shared_;
        std::unique_lock<TimedLock> lock_;
    };

    // Loads the custom modules from the data folder, then builds the studio of
    // the kind at 48000 Hz with its starting patch. The engine made with the
    // studio's first handle never plays: it is the idle engine (above); the
    // engine that plays is built at activation, from the studio's document,
    // with a handle of its own.
    static std::shared_ptr<StudioShared> create(StudioKind kind);
    StudioShared(Token, StudioKind kind, std::uint32_t custom_modules);

    StudioShared(const StudioShared&) = delete;
    StudioShared& operator=(const StudioShared&) = delete;

    // Waits for the studio. Never on the audio thread, never while holding another of these locks.
    Locked lock_studio();
    // Waits at most `wait`; none when the studio stayed busy.
    std::optional<Locked> try_lock_studio_for(std::chrono::milliseconds wait);

    // Applies a restored document if one waits: its "view" into the view slot,
    // the document into the studio (a text that is not JSON, or a document the
    // studio refuses, changes neither, and goes to the studio's log, as do the
    // warnings of one that loads), then the macros are republished; the old
    // table is withdrawn before the first command of the new modules.
    // The macro-driven knobs are built where `macro_values` (the macro
    // parameters' current values) put them, as activation builds them, so the
    // restored studio sounds the same whichever thread applies it and when.
    // With the engine gate shut throughout, the lent engine takes every
    // command before the next block. The one way a document is applied: the
    // host's restore, the background task, activation and the editor's frame
    // all come here. Waits for the studio, or at most `wait`; false when the
    // studio stayed busy that long and the document still waits.
    bool apply_pending_state(const std::array<float, MACRO_COUNT>& macro_values,
                             std::optional<std::chrono::milliseconds> wait = std::nullopt);
    // The host's restore: stores the text as pending, then applies it here
    // and now unless the studio stays busy for RESTORE_LOCK_TIMEOUT; then the
    // background task, activation or the editor's frame applies it, and the
    // audio thread plays silence until one has.
    void restore_document(std::string text, const std::array<float, MACRO_COUNT>& macro_values);
    // The text the host stores: the restored document while one is pending;
    // else, within 400 ms of the studio lock, a fresh plug-in document with
    // the macro-driven knobs where `macro_values` put them (the macro
    // parameters' current values, which the host saves beside it; those the
    // audio thread last used lag behind a host that sets them without
    // processing); else the last saved copy.
    std::string save_document(const std::array<float, MACRO_COUNT>& macro_values);
    // Stores a restored document (replacing one that waits) and adds 1 to the restore count.
    void set_pending_state(std::string text);
    // Whether a restored document waits (the pending lock alone).
    bool has_pending_state();

    // Audio thread: one block's right to run the engine; none while a
    // restore is being applied to it.
    EngineGate::Pass engine_pass() noexcept { return EngineGate::Pass(engine_gate_); }
    // Any thread, the audio thread included, without a lock: the restores
    // stored so far (1 more for each, inside the pending lock). A block that
    // sees it move while a restore still waits schedules the background task.
    std::uint64_t restore_count() const noexcept { return restore_counter_.load(std::memory_order_seq_cst); }
    // Whether a restore was stored and is not applied yet (or is being
    // applied). The audio thread plays silence meanwhile.
    bool restore_waiting() const noexcept { return applied_restores() != restore_count(); }
    // The restore count at the last restore applied (or dropped as unreadable).
    std::uint64_t applied_restores() const noexcept { return applied_restores_.load(std::memory_order_seq_cst); }

    // The macro values the audio thread last used (what is being heard).
    std::array<float, MACRO_COUNT> macro_values() const noexcept;
    // Audio thread: one macro's value as it was applied; an index past 7 is ignored.
    void store_macro_value(std::size_t index, float value) noexcept;

private:
    struct Pending {
        std::mutex lock;
        std::optional<std::string> text;
    };
    struct LastSaved {
        std::mutex lock;
        std::string text;
    };
    struct View {
        std::mutex lock;
        nlohmann::json value;
    };

    StudioShared(std::pair<Studio, Engine> first, std::uint32_t custom_modules);

    // Replaces the document a timed-out save writes, inside the studio lock;
    // the one it held.
    std::string exchange_last_saved(std::string text);

    // The steps of apply_pending_state once the studio is held. `previous`:
    // the last saved copy the text replaced (none for an empty text).
    void apply_taken(const Locked& held, const std::string& text, std::optional<std::string> previous,
                     const std::array<float, MACRO_COUNT>& macro_values);

    TimedLock studio_lock_;
    Studio studio_;
    std::optional<Engine> idle_engine_;  // guarded by the studio lock
    Engine* lent_engine_ = nullptr;      // guarded by the studio lock
    Pending pending_state_;
    std::array<RelaxedAtomic<float>, MACRO_COUNT> macro_values_{};
    LastSaved last_saved_;

public:
    // Published inside the studio lock (Locked::publish_macros); the audio
    // thread copies it with MacroSnapshot::try_copy.
    MacroSnapshot snapshot;
    RelaxedAtomic<float> peak_left;
    RelaxedAtomic<float> peak_right;

private:
    View view_;
    std::atomic<std::uint64_t> restore_counter_{0};
    std::atomic<std::uint64_t> applied_restores_{0};
    // Entered by the audio thread for every block that runs the engine.
    EngineGate engine_gate_;

public:
    RelaxedAtomic<float> host_tempo;  // BPM; 0 until the host gives one
    RelaxedAtomic<std::uint32_t> host_playing;  // 0 or 1
    RelaxedAtomic<std::uint32_t> custom_module_count;
    RelaxedAtomic<bool> active;  // between activation and deactivation
    const StudioKind kind;
};

}  // namespace vantorium
