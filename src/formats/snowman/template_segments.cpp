/*
 * Splits a passage body into segments and turns these into the blocks of the passage model, and
 * separately finds template tags by the engine's own matching rules. parse_template_segments
 * covers the body without gaps or overlaps, and segment_blocks maps its result one to one.
 * template_tags serves the extraction of variables instead, and the two scanners can differ on the
 * same text: "<%=%>" is an expression segment with empty content for one, and a plain tag with the
 * code "=" for the other.
 */
#include "formats/snowman/snowman_plugin.hpp"

namespace tolm_formats::snowman {

using tolm_core::passage::Block;
using tolm_core::passage::ErrorBlock;
using tolm_core::passage::InsertBlock;
using tolm_core::passage::MacroBlock;
using tolm_core::passage::TextBlock;

std::vector<TemplateSegment> SnowmanPlugin::parse_template_segments(std::string_view body, std::size_t base) {
    std::vector<TemplateSegment> segments;
    const std::size_t n = body.size();
    const auto push = [&](TemplateSegmentKind kind, std::size_t start, std::size_t end, std::size_t content_start,
                          std::size_t content_end) {
        segments.push_back(
            {kind, base + start, base + end, std::string(body.substr(content_start, content_end - content_start))});
    };
    // Everything before `pending` is already in a segment, and the bytes from there to `i` are
    // plain text not yet emitted. Each opener flushes them first, which keeps the segments in body
    // order.
    std::size_t pending = 0;
    const auto flush = [&](std::size_t upto) {
        if (upto > pending) push(TemplateSegmentKind::Text, pending, upto, pending, upto);
    };
    std::size_t i = 0;
    while (i + 1 < n) {
        // Whichever opener comes first takes everything up to its closer, so a tag inside
        // "[[...]]" stays part of the link's text, and a "[[" inside a tag stays code.
        if (body[i] == '[' && body[i + 1] == '[') {
            flush(i);
            const std::size_t close = i + 3 < n ? body.find("]]", i + 2) : std::string_view::npos;
            if (close == std::string_view::npos) {
                // An unclosed opener takes the rest of the body, and scanning ends there: later
                // tags or links get no segments of their own.
                push(TemplateSegmentKind::Unclosed, i, n, i, n);
                return segments;
            }
            // A link is its own Text segment and isn't merged with its neighbours: "a[[b]]c" with
            // base 10 gives 10 to 11, 11 to 16 and 16 to 17.
            push(TemplateSegmentKind::Text, i, close + 2, i, close + 2);
            i = pending = close + 2;
        } else if (body[i] == '<' && body[i + 1] == '%') {
            flush(i);
            TemplateSegmentKind kind = TemplateSegmentKind::Code;
            std::size_t content_start = i + 2;
            if (i + 2 < n && body[i + 2] == '=') {
                kind = TemplateSegmentKind::Expr;
                content_start = i + 3;
            } else if (i + 2 < n && body[i + 2] == '-') {
                kind = TemplateSegmentKind::DashExpr;
                content_start = i + 3;
            }
            const std::size_t close =
                content_start + 1 < n ? body.find("%>", content_start) : std::string_view::npos;
            if (close == std::string_view::npos) {
                push(TemplateSegmentKind::Unclosed, i, n, i, n);
                return segments;
            }
            push(kind, i, close + 2, content_start, close);
            i = pending = close + 2;
        } else {
            ++i;
        }
    }
    // Emits the trailing text, including the last byte, which the loop's two-byte look-ahead may
    // not reach. An empty body yields no segments.
    flush(n);
    return segments;
}

std::vector<TemplateTag> SnowmanPlugin::template_tags(std::string_view body) {
    // The engine's pattern tries "<%-(.+?)%>", "<%=(.+?)%>" and "<%(.+?)%>"
    // in turn at each "<%".
    std::vector<TemplateTag> tags;
    std::size_t i = 0;
    while ((i = body.find("<%", i)) != std::string_view::npos) {
        std::size_t code = i + 2;
        std::size_t close = std::string_view::npos;
        if (i + 2 < body.size() && (body[i + 2] == '-' || body[i + 2] == '=')) {
            // Starting at i + 4 leaves at least one character of code behind the three-byte
            // opener. If that fails, the search below retries from i + 3 as a plain "<%", and the
            // "-" or "=" becomes part of the code.
            close = body.find("%>", i + 4);
            if (close != std::string_view::npos) code = i + 3;
        }
        if (close == std::string_view::npos) close = body.find("%>", i + 3);
        // Without a "%>" past this "<%" none closes a later one either.
        if (close == std::string_view::npos) break;
        tags.push_back({{i, close + 2}, {code, close}});
        i = close + 2;
    }
    return tags;
}

std::vector<Block> SnowmanPlugin::segment_blocks(const std::vector<TemplateSegment>& segments) {
    std::vector<Block> blocks;
    blocks.reserve(segments.size());
    for (const TemplateSegment& s : segments) {
        const tolm_core::ByteRange span{s.start, s.end};
        switch (s.kind) {
            case TemplateSegmentKind::Text: blocks.emplace_back(TextBlock{s.content, span}); break;
            case TemplateSegmentKind::Code: blocks.emplace_back(MacroBlock{"script", s.content, span}); break;
            case TemplateSegmentKind::Expr: blocks.emplace_back(InsertBlock{s.content, span}); break;
            // The leading "-" is what tells this insert from a "<%=" one: "<%- x %>" becomes "- x
            // ". The span still covers just the original tag.
            case TemplateSegmentKind::DashExpr: blocks.emplace_back(InsertBlock{"-" + s.content, span}); break;
            case TemplateSegmentKind::Unclosed: blocks.emplace_back(ErrorBlock{s.content, span}); break;
        }
    }
    return blocks;
}

}  // namespace tolm_formats::snowman
