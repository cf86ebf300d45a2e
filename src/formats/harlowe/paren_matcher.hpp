#pragma once
// The closing-parenthesis search of Harlowe macro calls: from a "(", the
// position just past the ")" that closes it. Quoted strings (double quotes or
// apostrophes, with backslash escapes) are skipped; an unterminated string
// runs to the end of the text. The possessive "'s" followed by a blank opens
// no string. Results are remembered, so searching from
// every "(" of a text stays linear even for deeply nested or unclosed calls.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tolm_formats::harlowe {

class ParenMatcher {
public:
    explicit ParenMatcher(std::string_view text);

    // `open` must hold a "("; none when the text ends before it is closed.
    std::optional<std::size_t> closing_end(std::size_t open);

private:
    std::string_view text_;
    // Per "(" position: 0 unknown, 1 never closed, else 2 + the end.
    std::vector<std::size_t> memo_;
};

}  // namespace tolm_formats::harlowe
