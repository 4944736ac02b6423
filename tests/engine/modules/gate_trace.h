#pragma once
// Records an output of a module rig over many samples and measures its gate
// edges, so timing tests can compare edge positions and run lengths.
#include <cstddef>
#include <string_view>
#include <vector>

#include "module_rig.h"

namespace vantorium::test {

struct GateTrace {
    std::vector<std::size_t> rises;  // sample index of every rising edge
    std::vector<std::size_t> highs;  // length of every completed high run

    // Takes the next sample's level; a gate counts as high above 5 V and a
    // high first sample counts as a rise.
    void feed(float volts) {
        const bool high = volts > 5.0f;
        if (high && !was_) {
            rises.push_back(n_);
            start_ = n_;
        }
        if (!high && was_) highs.push_back(n_ - start_);
        was_ = high;
        ++n_;
    }

    // Steps the rig n times, watching one output.
    static GateTrace record(ModuleRig& r, std::string_view jack, std::size_t n) {
        GateTrace t;
        for (std::size_t i = 0; i < n; ++i) {
            r.step();
            t.feed(r.out(jack));
        }
        return t;
    }

    std::vector<std::size_t> periods() const {
        std::vector<std::size_t> p;
        for (std::size_t i = 1; i < rises.size(); ++i) p.push_back(rises[i] - rises[i - 1]);
        return p;
    }

private:
    bool was_ = false;
    std::size_t n_ = 0, start_ = 0;
};

}  // namespace vantorium::test
