#pragma once
// The parameter object the framework reads and persists: the eight macro
// parameters the host automates, and the studio as one persisted field.
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plugin.h"
#include "gui/editor_state.h"
#include "studio/shared.h"

namespace vantorium {

// Macro `number` (1 to 8): 0..1, default 0.5, shown as a whole percentage.
fw::FloatParam new_macro_param(std::size_t number);

// The text of a value, and the value of a text: "50 %" for 0.5; "25%", "25"
// and "25 %" for 0.25. A text that is not a finite number gives none.
std::string macro_value_text(float value);
std::optional<float> macro_text_value(std::string_view text);

class MacroParams final : public fw::Params, public editor::MacroSource {
public:
    explicit MacroParams(std::shared_ptr<StudioShared> shared);

    // "macro1".."macro8" in order, each at the top level.
    std::vector<fw::ParamEntry> param_map() override;
    // {"vantorium": the document as a JSON string literal}; empty when it cannot be encoded.
    std::map<std::string, std::string> save_fields() override;
    // The "vantorium" literal decoded is restored at the macro values just
    // set from the same state; other keys are logged.
    void load_fields(const std::map<std::string, std::string>& fields) override;

    // The editor's macro sync reads them too, without a lock.
    std::array<float, MACRO_COUNT> macro_values() const override;

    // Read by the audio thread without a lock; set by the framework.
    std::array<fw::FloatParam, MACRO_COUNT> macros;

private:
    std::shared_ptr<StudioShared> shared_;
};

}  // namespace vantorium
