/*
 * Scans a passage body for openers that never close, and a whole parse result for variables that
 * are read but never written. The two scanners each return the position of the first offender or
 * nothing, and syntax_diagnostics turns that position into a two-byte range over the opener. The
 * variable check makes two passes over the passages: it first gathers the written names, then
 * tests the reads against them, so a write in a later passage still counts for an earlier read.
 */
#include "formats/snowman/syntax_diagnostics.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include "formats/snowman/snowman_plugin.hpp"

namespace tolm_formats::snowman {

using plugin::FormatDiagnostic;

namespace {

constexpr std::uint8_t kWarning = 1;
constexpr std::uint8_t kHint = 3;

// The position of the first "<%" whose tag never closes, if any.
std::optional<std::size_t> unclosed_template(std::string_view body) {
    const std::size_t n = body.size();
    std::size_t i = 0;
    while (i + 1 < n) {
        if (body[i] == '<' && body[i + 1] == '%') {
            // The search for "%>" starts behind the whole opener, so the opener's own "%" can't
            // serve as half of the closer: "<%>" counts as unclosed at 0, while "<%%>" is closed.
            const std::size_t content_start = i + 2 < n && (body[i + 2] == '=' || body[i + 2] == '-') ? i + 3 : i + 2;
            const std::size_t close = content_start + 1 < n ? body.find("%>", content_start) : std::string_view::npos;
            if (close == std::string_view::npos) return i;
            i = close + 2;
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

// The position of the first "[[" that begins no link and that no "]]" closes
// before the next "[[", if any. Template tags are not looked into; HTML
// comments are passed over.
std::optional<std::size_t> unclosed_link(std::string_view body, const LinkReading& links) {
    const std::size_t n = body.size();
    // Both cursors only move forward, which needs links.comments and links.markups ordered by
    // start. Entries whose start the scan has already jumped over are dropped by the inner loops.
    std::size_t next_link = 0;
    std::size_t next_comment = 0;
    std::size_t i = 0;
    while (i + 1 < n) {
        while (next_comment < links.comments.size() && links.comments[next_comment].start < i) ++next_comment;
        if (next_comment < links.comments.size() && links.comments[next_comment].start == i) {
            i = links.comments[next_comment].end;
            continue;
        }
        if (body[i] != '[' || body[i + 1] != '[') {
            ++i;
            continue;
        }
        while (next_link < links.markups.size() && links.markups[next_link].span.start < i) ++next_link;
        // A "[[" that starts a known link is skipped up to that link's end, so brackets inside the
        // link are not tested.
        if (next_link < links.markups.size() && links.markups[next_link].span.start == i) {
            i = links.markups[next_link].span.end;
            continue;
        }
        const std::size_t close = i + 3 < n ? body.find("]]", i + 2) : std::string_view::npos;
        const std::size_t next_open = body.find("[[", i + 2);
        // In "[[a [[b]]", with no link known at 0, close is 7 and next_open is 4, so 0 is
        // reported. A missing next_open is npos, the largest value, and so never compares below a
        // found close.
        if (close == std::string_view::npos || next_open < close) return i;
        i = close + 2;
    }
    return std::nullopt;
}

}  // namespace

std::vector<FormatDiagnostic> syntax_diagnostics(std::string_view body, std::size_t offset, const LinkReading& links) {
    std::vector<FormatDiagnostic> diagnostics;
    if (const auto at = unclosed_template(body)) {
        // With offset 12 and the opener at 5 in the body, the range is 17 to 19.
        diagnostics.push_back({"Unclosed template block `<%` — missing `%>`", "sm-unclosed-template", offset + *at,
                               offset + *at + 2, kWarning});
    }
    if (const auto at = unclosed_link(body, links)) {
        diagnostics.push_back(
            {"Unclosed link `[[` — missing `]]`", "sm-unclosed-link", offset + *at, offset + *at + 2, kWarning});
    }
    return diagnostics;
}

void add_undefined_variable_hints(plugin::ParseResult& result, std::string_view text) {
    // The set owns copies of the names, because those from script code come out of a temporary
    // vector that is gone after its loop.
    std::unordered_set<std::string> written;
    for (const auto& passage : result.passages) {
        for (const auto& op : passage.var_ops) {
            if (op.is_write) written.insert(op.name);
        }
        // The span is checked against the text first, since substr throws when its start lies past
        // the end.
        if (passage.is_script_passage() && passage.span.start <= passage.span.end && passage.span.end <= text.size()) {
            // The body: the code after the header line.
            const std::string_view script = text.substr(passage.span.start, passage.span.length());
            const std::size_t line_end = script.find('\n');
            // A script passage without a line break is a header alone, so its body is empty and
            // adds no writes.
            const std::string_view body = line_end == std::string_view::npos ? std::string_view() : script.substr(line_end + 1);
            // Base 0 is enough here: only the names are used, not the spans.
            for (const auto& op : SnowmanPlugin::extract_code_vars(body, 0)) {
                if (op.is_write) written.insert(op.name);
            }
        }
    }
    // Passages and groups are paired by index; if one list is longer, its surplus is left alone.
    const std::size_t count = std::min(result.passages.size(), result.diagnostic_groups.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& passage = result.passages[i];
        auto& group = result.diagnostic_groups[i].diagnostics;
        for (const auto& op : passage.var_ops) {
            // A compound assignment such as `s.z += 1` yields both a read and a write, so its own
            // write keeps the name from being hinted.
            if (op.is_write || written.count(op.name) != 0) continue;
            // The positions are unsigned, so a read starting before its passage would wrap to a
            // huge offset in the subtractions below. With a passage at 100, a read at 140 to 143
            // becomes 40 to 43.
            if (op.span.start < passage.span.start || op.span.end < op.span.start) continue;
            group.push_back({"Variable `s." + op.name + "` is read but never written to in any passage",
                             "sm-undefined-var", op.span.start - passage.span.start,
                             op.span.end - passage.span.start, kHint});
        }
    }
}

}  // namespace tolm_formats::snowman
