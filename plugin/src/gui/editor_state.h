#pragma once
// The editor's own state: one per plug-in instance, made with the plug-in
// object and handed to every opening of the editor window, so the view, the
// search text and the rest survive closing and reopening. Also the few
// records that travel through it: the status message, the macro gestures for
// the host, the open dialog and the pointer gesture in progress.
//
// Threads: the editor's GUI thread only. `shared` is reached through its
// locks; `params` is read without one; `library_worker` has its own thread.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/plugin.h"
#include "gui/painter.h"
#include "gui/picture.h"
#include "layout/geometry.h"
#include "layout/layout_cache.h"
#include "layout/rack_layout.h"
#include "look/colour.h"
#include "look/vec2.h"
#include "studio/data_folder.h"
#include "studio/library_worker.h"
#include "studio/platform.h"
#include "studio/shared.h"

namespace vantorium::editor {

// ---- view constants -----------------------------------------------------------

// MIN_ZOOM and MAX_ZOOM: layout/rack_layout.h.
inline constexpr float INITIAL_ZOOM = 7.0f;
// The pan of a new editor, and of a restored view element that is missing.
inline constexpr float DEFAULT_PAN = 20.0f;

// How long the status toast stays, on the toolkit's input clock.
inline constexpr double STATUS_SECONDS = 3.0;
inline constexpr double ERROR_STATUS_SECONDS = 5.0;

// ---- records ------------------------------------------------------------------

struct StatusMessage {
    std::string text;
    double until = 0.0;  // seconds on the toolkit's input clock
    bool is_error = false;
};

enum class GestureKind : std::uint8_t { Begin, Set, End };

// One host-parameter gesture on a macro, queued during a frame.
struct MacroGesture {
    GestureKind kind = GestureKind::Set;
    float value = 0.0f;      // Set only: 0 to 1
    std::uint8_t macro = 0;  // 0 to 7
    friend bool operator==(const MacroGesture&, const MacroGesture&) = default;
};

struct NoDialog {};
struct SaveRackDialog {
    std::string name;
    bool focus_given = false;
};
struct RemoveRackDialog {
    std::uint32_t rack = 0;
    std::size_t modules = 0;  // counted when the dialog opened
};
using EditorDialog = std::variant<NoDialog, SaveRackDialog, RemoveRackDialog>;

// The pointer gesture in progress.
struct DragIdle {};
struct DragKnob {
    std::optional<KnobMacro> macro;  // the knob's assignment when it has one
    std::uint64_t param = 0;
    float position = 0.0f;  // normalised
    std::uint16_t module = 0;
};
struct DragCable {
    JackRef from;  // the fixed end
    Colour preview;
};
struct DragModuleMove {
    std::uint16_t module = 0;
    Vec2 grab;  // world units from the faceplate's top-left corner to the press point
};
struct DragNewModule {
    std::string type_id;  // from the module browser
};
struct DragPan {};
struct DragMacroKnob {
    std::uint8_t macro = 0;
    float value = 0.0f;
};
using Drag = std::variant<DragIdle, DragKnob, DragCable, DragModuleMove, DragNewModule, DragPan, DragMacroKnob>;

// A screen rectangle; empty (min +inf, max -inf) until the rack view writes it.
struct ScreenRect {
    Vec2 min{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    Vec2 max{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    float width() const noexcept { return max.x - min.x; }
    float height() const noexcept { return max.y - min.y; }
};

// The eight macro parameters' current plain values (0 to 1), read without a
// lock; the plug-in's parameter object provides them.
class MacroSource {
public:
    virtual ~MacroSource() = default;
    virtual std::array<float, MACRO_COUNT> macro_values() const = 0;
};

// The Rack Library as the library thread last listed it. Before the frame
// takes the studio lock it takes the latest listing, and asks for a new one
// when a menu or dialog showed it in the previous frame and it just opened,
// or was asked for a second ago or more; the frame never waits for it.
struct RackLibraryListing {
    std::shared_ptr<const RackListing> listed;  // none until the first listing came back
    double asked_at = 0.0;                      // input clock
    bool wanted = false;                        // raised by whatever showed it this frame
    bool was_wanted = false;                    // ... and the frame before
};

// The widget dump this editor last wrote, and the file that holds it.
struct WrittenDump {
    std::string path;
    std::string text;
    std::optional<platform::FileId> file;
};

// ---- the state ----------------------------------------------------------------

struct EditorState {
    EditorState(std::shared_ptr<StudioShared> shared, std::shared_ptr<const MacroSource> params);

    Drag drag = DragIdle{};
    std::vector<MacroGesture> gestures;
    std::string hover_text;
    std::string search;
    std::vector<RackRect> rack_layout;
    std::optional<StatusMessage> status;
    std::optional<std::string> name_edit;
    EditorDialog dialog = NoDialog{};
    Hit menu_target = HitNothing{};
    // A right-click in the rack view closed another pop-up menu this frame:
    // the rack view's menu opens on the next one, for `menu_target`.
    bool menu_wanted = false;
    std::shared_ptr<StudioShared> shared;
    std::shared_ptr<const MacroSource> params;
    LayoutCache layout_cache;
    // Faceplate pictures by the hash of their text; the window's close deletes the textures.
    FacePictures pictures;
    std::shared_ptr<fw::GuiContext> gui_context;
    Vec2 pan{DEFAULT_PAN, DEFAULT_PAN};
    ScreenRect view_rect;
    std::uint64_t last_revision = 0;
    std::array<float, MACRO_COUNT> last_macros;
    // The shared studio's count of applied restores this editor has seen:
    // one applied by another thread is fitted into view as the frame's own.
    std::uint64_t seen_restores = 0;
    float zoom = INITIAL_ZOOM;
    bool fit = true;
    bool browser_open = false;

    RackLibraryListing rack_library;
    // Lists the Rack Library and loads the custom modules off the GUI thread;
    // its thread runs from the first request until the window closes.
    std::unique_ptr<LibraryWorker> library_worker = std::make_unique<LibraryWorker>();
    WrittenDump dump;

    // Replaces the status message: `text` until the current context's input
    // time plus 5 seconds for an error, 3 otherwise.
    void set_status(std::string text, bool is_error);
};

}  // namespace vantorium::editor
