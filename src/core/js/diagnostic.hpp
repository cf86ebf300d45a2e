#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tolm_core::js {

// One syntax error in a JavaScript text. Offsets, line and column refer to
// the caller's text (not to any wrapping added for expression parsing).
struct JsDiagnostic {
    std::string message;
    std::size_t start = 0;
    std::size_t end = 0;
    uint32_t line = 1;    // 1-based line of `start`
    uint32_t column = 1;  // 1-based, counted in bytes from the line's start
    uint8_t severity = 0; // always an error (0)

    bool operator==(const JsDiagnostic&) const = default;
};

}  // namespace tolm_core::js
