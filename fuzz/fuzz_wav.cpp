// Bytes read as a WAV file for render --input: no crash, and every file that
// parses reads its frames (and past them) within its own bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "wav_read.h"

using namespace vantorium::tool;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto wav = WavReader::parse(std::string(reinterpret_cast<const char*>(data), size));
    if (!wav) return 0;
    if (wav->channels() < 1 || wav->channels() > 2 || wav->rate() == 0) std::abort();
    if (wav->frames() * wav->channels() * 2 > size) std::abort();  // at least two bytes a sample
    std::vector<float> l(64), r(64);
    const std::uint64_t last = wav->frames() > 32 ? wav->frames() - 32 : 0;
    for (const std::uint64_t start : {std::uint64_t{0}, last}) wav->read(start, l, r);
    // A mono file gives both sides the same samples (a NaN is unequal to itself).
    if (wav->channels() == 1)
        for (std::size_t i = 0; i < l.size(); ++i)
            if (l[i] == l[i] && l[i] != r[i]) std::abort();
    return 0;
}
