#pragma once
// The studio's log lines, kept while a capture lives instead of going to
// standard error.
#include <string>
#include <string_view>
#include <vector>

#include "studio/studio_log.h"

namespace vantorium::test {

class StudioLogCapture {
public:
    StudioLogCapture() {
        lines().clear();
        set_studio_log_sink(&keep);
    }
    ~StudioLogCapture() { set_studio_log_sink(nullptr); }
    StudioLogCapture(const StudioLogCapture&) = delete;
    StudioLogCapture& operator=(const StudioLogCapture&) = delete;

    // The lines since the capture began, or since the last take.
    std::vector<std::string> take() { return std::exchange(lines(), {}); }

private:
    static std::vector<std::string>& lines() {
        static std::vector<std::string> kept;
        return kept;
    }
    static void keep(std::string_view line) { lines().emplace_back(line); }
};

}  // namespace vantorium::test
