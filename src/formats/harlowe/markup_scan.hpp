#pragma once
// One walk over a Harlowe passage body that reads its markup the way Harlowe
// does: prose, where quotes and lone parentheses are plain text; macro calls
// "(name: …)", inside which strings, groupings and the possessive "'s" count;
// hooks in single square brackets, which may sit inside a macro call and hold
// prose again; links, which are "[[" only where a whole link follows; and
// text Harlowe shows or runs as it stands (verbatim markup in backquotes and
// script, style and textarea elements) or does not show (HTML comments),
// whose markup is not read.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/span.hpp"
#include "formats/plugin/parse_result.hpp"

namespace tolm_formats::harlowe {

struct MarkupScan {
    // Verbatim runs, HTML comments and script, style and textarea elements,
    // in text order.
    std::vector<tolm_core::ByteRange> literal;
    // The string literals of macro calls, quotes included (one that nothing
    // closes runs to the end), in text order.
    std::vector<tolm_core::ByteRange> strings;
    // Findings, with body positions: the macro call left open (at most one),
    // stray "]]" and the link left open (at most one), stray "]" and the hook
    // left open (at most one).
    std::vector<plugin::FormatDiagnostic> commands;
    std::vector<plugin::FormatDiagnostic> links;
    std::vector<plugin::FormatDiagnostic> hooks;
};

MarkupScan scan_markup(std::string_view body);

// The first occurrence of a needle at or after positions that never go back,
// each part of the text searched once.
struct NextOf {
    std::string_view needle;
    std::size_t at = 0;
    bool known = false;
    std::size_t find(std::string_view s, std::size_t pos) {
        if (!known || (at != std::string_view::npos && at < pos)) {
            at = s.find(needle, pos);
            known = true;
        }
        return at;
    }
};

// A macro or hook name as Harlowe compares names: without regard to case,
// "-" or "_".
std::string insensitive_name(std::string_view name);

// The length of the macro opener "(name:" at `i`, 0 when there is none. The
// name may start with "$" (a custom macro held in a variable); a colon
// followed by "/" ends no name, so "(http://…" stays prose.
std::size_t macro_opener_length(std::string_view text, std::size_t i);

// Whether `text` holds at `i` the possessive operator "'s" followed by a
// blank, which inside a macro call is no string quote: (passage:)'s name.
bool is_possessive(std::string_view text, std::size_t i);

// Just past the string literal whose quote (a double quote or an apostrophe)
// is at `open`, a backslash escaping the character after it; a string that
// nothing closes runs to the end of the text.
std::size_t string_end(std::string_view text, std::size_t open);

// `body` with every byte of its literal text (see MarkupScan) but line
// breaks replaced by a blank, so that patterns find no markup there while
// positions stay those of `body`. Returns `body` itself when it holds no
// literal text, else a view of `storage`.
std::string_view mask_literal_text(std::string_view body, std::string& storage);
// The same with the literal spans of a scan already made.
std::string_view mask_literal_text(std::string_view body, const std::vector<tolm_core::ByteRange>& literal,
                                   std::string& storage);

}  // namespace tolm_formats::harlowe
