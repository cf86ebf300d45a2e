#pragma once
// The body markup scanner: one forward pass over a SugarCube passage body (or
// a piece of it) that turns it into a flat list of nodes. Macro tags are left
// unpaired; the tree builder nests them afterwards.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::parser::link_parser {
class LinkMarkupReader;
}

namespace tolm_formats::sugarcube::parser::macro_parser {
class TagEnds;
}

namespace tolm_formats::sugarcube::parser::comment {
class Closers;
}

namespace tolm_formats::sugarcube::parser::core {

class TagPairs;

// Where a scan stands: the body offset of the scanned text's first byte, and
// the number of bytes since the last line feed (0 at the start of a line).
// The scanner updates `column` as it runs.
struct BodyScanCtx {
    std::uint64_t offset = 0;
    std::uint64_t column = 0;
    // How many scans enclose this one. Once it reaches the nesting cap the
    // text is kept as one plain run, so no body can exhaust the stack.
    std::size_t depth = 0;
    // Which tag closes which over the outermost scanned text, and the
    // macro bodies the scans have entered; set by the outermost scan for the
    // scans nested in it.
    TagPairs* pairs = nullptr;
    // What SugarCube's link lexer makes of each "[[", shared by the scans
    // whose text ends where the reader's ends; a scan of a shorter piece
    // reads its own.
    link_parser::LinkMarkupReader* links = nullptr;
    // Where SugarCube's macro pattern ends each tag, and where the closers
    // of comments stand, shared the same way.
    macro_parser::TagEnds* tag_ends = nullptr;
    comment::Closers* closers = nullptr;
    // Blanks after a horizontal rule's dashes make its line text, as in the
    // version of SugarCube the story names (see `rule_ends_at_dashes`).
    bool rule_ends_at_dashes = false;
    // Set when the scans meet a line that this changes: one that is a rule
    // under the newest reading only.
    bool* depends_on_version = nullptr;

    // The context of a scan over an inner piece of the text.
    BodyScanCtx nested(std::uint64_t inner_offset, std::uint64_t inner_column) const {
        return BodyScanCtx{inner_offset, inner_column, depth + 1, pairs, links, tag_ends, closers,
                           rule_ends_at_dashes, depends_on_version};
    }
};

// Where a scan over the inside of a construct ends besides the end of its
// text: at the line end (list items, headings, blockquote lines), at a
// doubled marker character (the '', //, __, ==, ~~, ^^ formats and "@@"
// styles) or at a '|'
// (a table cell, which ends at a bar outside its links and macros). As in
// SugarCube, the end is not looked for inside the body of a macro opened in
// the scan whose close tag follows; and a close tag that closes nothing
// opened in the scan ends it before the tag, which then belongs to the
// enclosing text.
struct ScanBound {
    enum class Kind : std::uint8_t { LineEnd, Marker, Bar };
    Kind kind = Kind::LineEnd;
    char marker = 0;
};

struct BoundedScan {
    ast::NodeList nodes;
    std::size_t end = 0;    // index into the text where the scan stopped
    bool at_bound = false;  // stopped at the line end or marker, not at a close tag or the end
};

// Scans `text` from `start` with a context one level below `parent` whose
// column is `column`, up to the bound.
BoundedScan scan_until(std::string_view text, std::size_t start, const BodyScanCtx& parent, std::uint64_t column,
                       ScanBound bound);

// The declarations that SugarCube's style markup reads at `at`, just after
// its "@@", one after another as its inlineCss helper does, until none
// matches: "name(value):", "name:value;" (blanks around the name) and a run
// of "#id" and ".class" (blanks after each) ended by ";". `end` is where
// the styled text starts (`at` when none matches).
struct InlineCss {
    std::vector<ast::CssDeclaration> declarations;
    std::size_t end = 0;
};
InlineCss read_inline_css(std::string_view text, std::size_t at);

// Scans `text` into a flat node list; positions are `ctx.offset` plus an index
// into `text`. An empty text gives an empty list. Never fails on the text.
ast::NodeList parse_body_with_ctx(std::string_view text, BodyScanCtx& ctx);

// Appends a Text node for text[text_start, end) (with its variable
// references, as prose) and moves `text_start` to `end`; does nothing when
// `text_start` is not before `end`. `tags` are the HTML start tags of the
// run (indexes into `text`, in order): SugarCube reads each whole and never
// wikifies its attribute values, so no reference is looked for inside them.
void flush_text(std::string_view text, std::size_t& text_start, std::size_t end, std::uint64_t offset,
                ast::NodeList& nodes, std::span<const ast::ByteSpan> tags = {});

// Recomputes `ctx.column` after the scan moved from `from` to `to` (clamped to
// the text length): bytes after the last line feed crossed, or the column plus
// the distance when no line feed was crossed.
void resync_col_after_advance(std::string_view text, std::size_t from, std::size_t to, BodyScanCtx& ctx);

}  // namespace tolm_formats::sugarcube::parser::core
