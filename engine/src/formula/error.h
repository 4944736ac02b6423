#pragma once
// The one error type of the formula language: a message tied to a place in
// the text. Line and column count from 1; the column counts characters.
#include <cstddef>
#include <string>

namespace vantorium::formula {

struct FormulaError {
    std::string message;
    std::size_t line = 1;
    std::size_t column = 1;

    // "line {}, column {}: {}"
    std::string display() const;

    friend bool operator==(const FormulaError&, const FormulaError&) = default;
};

}  // namespace vantorium::formula
