// Links and variable operations of Chapbook passages.
#include <string>

#include "core/text.hpp"
#include "formats/chapbook/chapbook_plugin.hpp"
#include "formats/chapbook/patterns.hpp"
#include "formats/pattern/links.hpp"
#include "formats/pattern/regex.hpp"
#include "formats/pattern/span_index.hpp"

namespace tolm_formats::chapbook {

using tolm_core::ByteRange;
using tolm_core::passage::Link;
using tolm_core::passage::VarOp;

namespace {

constexpr std::string_view kStatePrefix = "state.";

// Whether a text holds an insert: a "{" and, after it, a "}" with something
// other than white space between them. Chapbook turns links into HTML
// before it fills in the inserts of the passage, so an insert in a link's
// target fills in the passage's name while the story runs.
bool holds_insert(std::string_view text) {
    const std::size_t open = text.find('{');
    if (open == std::string_view::npos) return false;
    // Searching for single braces covers double ones too: in "{{x}}" the text between the first
    // "{" and the first "}" is "{x", which is not blank.
    const std::size_t close = text.find('}', open + 1);
    return close != std::string_view::npos &&
           !tolm_core::text::trim(text.substr(open + 1, close - open - 1)).empty();
}

}  // namespace

std::vector<Link> ChapbookPlugin::extract_links(std::string_view body, std::size_t base, bool empty_text_links) {
    std::vector<Link> links = pattern::extract_twine_links(body, base, empty_text_links);
    // The target is judged after extraction, link by link; the links themselves and their spans
    // stay as the shared extractor made them.
    for (Link& link : links) link.run_time_target = holds_insert(link.target);
    return links;
}

// Collects writes first, then reads that are not the name part of a write. The result therefore
// lists all writes before the reads: "state.a = state.b" gives a write of state.a, then a read of
// state.b.
std::vector<VarOp> ChapbookPlugin::extract_js_vars(std::string_view content, std::size_t base) {
    std::vector<VarOp> ops;
    std::vector<ByteRange> writes;
    for (const pattern::Match& m : pattern::find_all_at_word_start(patterns::re_state_write(), content)) {
        // The match runs on through the "=", so the span is measured from the name instead:
        // "state.hp = 3" matches 0 to 10, but the operation covers 0 to 8.
        const std::size_t length = kStatePrefix.size() + m.group(1).size();
        writes.push_back({m.start(), m.start() + length});
        ops.push_back(VarOp{"state." + std::string(m.group(1)), {base + m.start(), base + m.start() + length}, true,
                            false, {}});
    }
    const pattern::SpanIndex write_index(std::move(writes));
    for (const pattern::Match& m : pattern::find_all_at_word_start(patterns::re_state_read(), content)) {
        // The read pattern also finds the left side of each assignment; without this test it would
        // be reported twice. Both spans are offsets in `content`, without `base`.
        if (write_index.holds(m.span())) continue;
        ops.push_back(VarOp{std::string(m.str()), {base + m.start(), base + m.end()}, false, false, {}});
    }
    return ops;
}

// Every state reference in an insert is reported as a read; the write pattern is not consulted
// here.
std::vector<VarOp> ChapbookPlugin::extract_insert_vars(std::string_view content, std::size_t base) {
    std::vector<VarOp> ops;
    for (const pattern::Match& m : pattern::find_all_at_word_start(patterns::re_state_read(), content)) {
        ops.push_back(VarOp{std::string(m.str()), {base + m.start(), base + m.end()}, false, false, {}});
    }
    return ops;
}

// Matches line by line, so a key and its ":" must stand on the same line. At most one key is taken
// from a line, the one it begins with.
std::vector<VarOp> ChapbookPlugin::extract_modify_vars(std::string_view content, std::size_t base) {
    std::vector<VarOp> ops;
    std::size_t line_start = 0;
    while (line_start < content.size()) {
        const std::size_t lf = content.find('\n', line_start);
        std::size_t line_end = lf == std::string_view::npos ? content.size() : lf;
        // The carriage return is dropped only as part of a CRLF line break, and the length test
        // keeps the look back within this line.
        if (lf != std::string_view::npos && line_end > line_start && content[line_end - 1] == '\r') --line_end;
        const std::string_view line = content.substr(line_start, line_end - line_start);
        re2::StringPiece groups[2];
        if (patterns::re_modify_kv().Match(re2::StringPiece(line.data(), line.size()), 0, line.size(),
                                           RE2::ANCHOR_START, groups, 2)) {
            // The group points into `line`, so the pointer difference is the key's offset, past
            // any indentation. With base 50 and "  hp: 3" starting at 5, the key spans 57 to 59.
            const std::size_t key_start = static_cast<std::size_t>(groups[1].data() - line.data());
            const std::size_t start = base + line_start + key_start;
            ops.push_back(VarOp{"modify." + std::string(groups[1].data(), groups[1].size()),
                                {start, start + groups[1].size()}, true, false, {}});
        }
        if (lf == std::string_view::npos) break;
        line_start = lf + 1;
    }
    return ops;
}

}  // namespace tolm_formats::chapbook
