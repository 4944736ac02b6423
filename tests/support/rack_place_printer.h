#pragma once
// A failing expectation on a RackPlace prints its rack, HP and row rather than
// its bytes. Every test that compares places includes this through its rig,
// so that every file of a program prints them alike.
#include <ostream>

#include "studio/studio.h"

namespace vantorium {

inline void PrintTo(const RackPlace& place, std::ostream* out) {
    *out << "{rack " << place.rack << ", hp " << place.hp << ", row " << unsigned{place.row} << "}";
}

}  // namespace vantorium
