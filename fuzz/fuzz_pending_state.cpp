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
    if (!text.empty() && shared->save_document() != text) std::abort();
    shared->apply_pending_state();
    if (shared->has_pending_state()) std::abort();
    const std::string saved = shared->save_document();
    if (saved.empty() || !json_io::parse(saved)) std::abort();
    // As activation does: a fresh handle, so that the command ring, which no
    // engine drains here, never fills across inputs.
    (void)shared->lock_studio()->rebuild_engine(INITIAL_SAMPLE_RATE);
    return 0;
}
