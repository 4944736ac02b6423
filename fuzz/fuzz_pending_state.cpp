// A text restored by the host, as the shared studio takes it: saved back
// unchanged while it is pending, then applied; afterwards nothing is pending
// and a save gives a plug-in document that parses. Never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/json_text.h"
#include "studio/shared.h"

using namespace vantorium;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto shared = StudioShared::create(StudioKind::Instrument);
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
