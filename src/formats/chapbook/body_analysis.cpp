/*
 * Turns the segments of a passage body into highlighting tokens and syntax warnings. Both
 * functions take segments that were already cut from the same body, with positions relative to
 * that body, and add `offset` to whatever they report. The tokens come from the segments alone,
 * while the link check scans the raw body and uses the segments only to know where JavaScript
 * lies.
 */
#include "formats/chapbook/body_analysis.hpp"

#include <optional>
#include <string>

#include "formats/chapbook/chapbook_plugin.hpp"
#include "formats/pattern/links.hpp"
#include "formats/plugin/semantic_tokens.hpp"

namespace tolm_formats::chapbook {

using plugin::FormatDiagnostic;
using plugin::FormatToken;
using plugin::SemanticTokenModifier;
using plugin::SemanticTokenType;

namespace {

constexpr std::uint8_t kWarning = 1;

}  // namespace

std::vector<FormatToken> segment_tokens(std::string_view body, std::size_t offset,
                                        const std::vector<TemplateSegment>& segments) {
    std::vector<FormatToken> tokens;
    for (const TemplateSegment& s : segments) {
        // Past this check inner_start <= inner_end <= body.size() holds, so the subtraction below
        // can't wrap around and substr can't throw.
        if (s.end > body.size() || s.inner_end > body.size() || s.inner_start > s.inner_end) continue;
        switch (s.kind) {
            case SegmentKind::Javascript: {
                // The extractor adds its second argument to each position, so its spans need no
                // further shift: with offset 10 and inner_start 12, a variable at 3 in the content
                // is reported at 25.
                const std::string_view content = body.substr(s.inner_start, s.inner_end - s.inner_start);
                // The variable operations of the block are exactly its tokens.
                for (const auto& op : ChapbookPlugin::extract_js_vars(content, offset + s.inner_start)) {
                    tokens.push_back({op.span.start, op.span.length(), SemanticTokenType::Variable,
                                      op.is_write ? std::optional(SemanticTokenModifier::Definition) : std::nullopt});
                }
                // 12 is the length of "[javascript]". This token follows the variables inside the
                // block, so the list isn't in position order.
                tokens.push_back({offset + s.start, 12, SemanticTokenType::Keyword, std::nullopt});
                break;
            }
            case SegmentKind::Modify:
                // 8 is the length of "[modify]"; the keys inside the block get no token here.
                tokens.push_back({offset + s.start, 8, SemanticTokenType::Keyword, std::nullopt});
                break;
            case SegmentKind::Insert:
                tokens.push_back({offset + s.start, s.end - s.start, SemanticTokenType::Variable, std::nullopt});
                break;
            default:
                break;
        }
    }
    return tokens;
}

std::vector<FormatDiagnostic> syntax_diagnostics(std::string_view body, std::size_t offset,
                                                 const std::vector<TemplateSegment>& segments) {
    std::vector<FormatDiagnostic> diagnostics;
    for (const TemplateSegment& s : segments) {
        const std::size_t at = offset + s.start;
        switch (s.kind) {
            case SegmentKind::UnclosedJavascript:
                // The range covers just the opening tag, not the text that follows it.
                diagnostics.push_back({"Unclosed [javascript] block — missing [/javascript]", "cb-unclosed-javascript",
                                       at, at + 12, kWarning});
                break;
            case SegmentKind::UnclosedModify:
                diagnostics.push_back(
                    {"Unclosed [modify] block — missing [/modify]", "cb-unclosed-modify", at, at + 8, kWarning});
                break;
            case SegmentKind::UnclosedInsert:
                diagnostics.push_back({"Unclosed {{ insert — missing }}", "cb-unclosed-insert", at, at + 2, kWarning});
                break;
            default:
                break;
        }
    }

    // Link brackets balance over the raw body, blocks included. A line break
    // ends link markup, except inside a javascript block; HTML comments are
    // skipped.
    std::vector<tolm_core::ByteRange> code;
    // The scan below walks these ranges with a cursor that never goes back, so they must be in
    // body order, as the segments are.
    for (const TemplateSegment& s : segments) {
        if (s.kind == SegmentKind::Javascript || s.kind == SegmentKind::UnclosedJavascript) {
            code.push_back({s.start, s.end});
        }
    }
    const std::vector<tolm_core::ByteRange> comments = pattern::html_comments(body);
    std::size_t next_code = 0;
    std::size_t next_comment = 0;
    long depth = 0;
    std::size_t outer_open = 0;
    std::optional<std::size_t> unclosed;
    // Ends the link markup of a line. Only the first unclosed link of the body is kept, so later
    // ones add no warning of their own.
    const auto close_line = [&] {
        if (depth > 0 && !unclosed) unclosed = outer_open;
        depth = 0;
    };
    std::size_t i = 0;
    while (i < body.size()) {
        while (next_comment < comments.size() && comments[next_comment].start < i) ++next_comment;
        // Jumping to the comment's end leaves depth alone, so a line break inside a comment
        // doesn't end a link opened before it.
        if (next_comment < comments.size() && i == comments[next_comment].start) {
            i = comments[next_comment++].end;
            continue;
        }
        while (next_code < code.size() && code[next_code].end <= i) ++next_code;
        // Ranges ending at or before i were just dropped, so testing the start is enough.
        const bool in_code = next_code < code.size() && code[next_code].start <= i;
        // Inside JavaScript a line break falls through to the last branch and depth carries over
        // to the next line.
        if (const std::size_t eol = pattern::line_terminator_at(body, i); eol != 0 && !in_code) {
            close_line();
            i += eol;
        } else if (i + 1 < body.size() && body[i] == ']' && body[i + 1] == ']') {
            // Depth returns to 0 after a stray closing, so in "a]] [[b]]" the first "]]" is
            // reported and the pair after it still balances.
            if (--depth < 0) {
                diagnostics.push_back({"Unexpected link closing `]]` without matching `[[`", "cb-broken-link",
                                       offset + i, offset + i + 2, kWarning});
                depth = 0;
            }
            i += 2;
        } else if (i + 1 < body.size() && body[i] == '[' && body[i + 1] == '[') {
            // The outermost opening is the one reported: "[[a [[b]]" ends with depth 1 and warns
            // at 0, not at 4.
            if (depth == 0) outer_open = i;
            ++depth;
            i += 2;
        } else {
            ++i;
        }
    }
    // The last line may have no terminator, so its open link is recorded here.
    close_line();
    if (unclosed) {
        diagnostics.push_back({"Unclosed link `[[` — missing `]]`", "cb-broken-link", offset + *unclosed,
                               offset + *unclosed + 2, kWarning});
    }
    return diagnostics;
}

}  // namespace tolm_formats::chapbook
