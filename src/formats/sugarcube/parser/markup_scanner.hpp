#pragma once
// The body markup scanner: one forward pass over a SugarCube passage body (or
// a piece of it) that turns it into a flat list of nodes. Macro tags are left
// unpaired; the tree builder nests them afterwards.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::parser::core {

// Where a scan stands: the body offset of the scanned text's first byte, and
// the number of bytes since the last line feed (0 at the start of a line).
// The scanner updates `column` as it runs.
struct BodyScanCtx {
    std::uint64_t offset = 0;
    std::uint64_t column = 0;
    // How many scans enclose this one. Once it reaches the nesting cap the
    // text is kept as one plain run, so no body can exhaust the stack.
    std::size_t depth = 0;

    // The context of a scan over an inner piece of the text.
    BodyScanCtx nested(std::uint64_t inner_offset, std::uint64_t inner_column) const {
        return BodyScanCtx{inner_offset, inner_column, depth + 1};
    }
};

// Scans `text` into a flat node list; positions are `ctx.offset` plus an index
// into `text`. An empty text gives an empty list. Never fails on the text.
ast::NodeList parse_body_with_ctx(std::string_view text, BodyScanCtx& ctx);

// Appends a Text node for text[text_start, end) (with its variable
// references, as prose) and moves `text_start` to `end`; does nothing when
// `text_start` is not before `end`.
void flush_text(std::string_view text, std::size_t& text_start, std::size_t end, std::uint64_t offset,
                ast::NodeList& nodes);

// Recomputes `ctx.column` after the scan moved from `from` to `to` (clamped to
// the text length): bytes after the last line feed crossed, or the column plus
// the distance when no line feed was crossed.
void resync_col_after_advance(std::string_view text, std::size_t from, std::size_t to, BodyScanCtx& ctx);

}  // namespace tolm_formats::sugarcube::parser::core
