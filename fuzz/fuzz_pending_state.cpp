// A text restored by the host, as the shared studio takes it: saved back
// unchanged while it is pending, then applied; afterwards nothing is pending
// and a save gives a plug-in document that parses. Never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/json_text.h"
#include "studio/shared.h"
#include "studio/studio_log.h"

using namespace vantorium;

namespace {

// Nearly every input is refused, and each refusal is a log line: kept off
// the fuzzer's own output.
void quiet(std::string_view) {}

std::shared_ptr<StudioShared> quiet_studio() {
    set_studio_log_sink(&quiet);
    return StudioShared::create(StudioKind::Instrument);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto shared = quiet_studio();
    const std::string text(reinterpret_cast<const char*>(data), size);
    shared->set_pending_state(text);
    if (!text.empty() && shared->save_document(shared->macro_values()) != text) std::abort();
    shared->apply_pending_state(shared->macro_values());
    if (shared->has_pending_state()) std::abort();
    const std::string saved = shared->save_document(shared->macro_values());
    if (saved.empty() || !json_io::parse(saved)) std::abort();
    // No activation ever comes: the studio's idle engine takes every input's
    // commands, so the command ring never fills across inputs.
    return 0;
}
