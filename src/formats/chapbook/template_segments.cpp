/*
 * Cuts a passage body into template segments and turns these into the blocks of the passage model.
 * The first step works purely on offsets within the body and copies no text; the second takes the
 * same body with those segments, copies the content out and shifts the spans by the body's base
 * offset. Passing a different body to the second step would pair the offsets with the wrong text.
 */
#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "formats/chapbook/chapbook_plugin.hpp"

namespace tolm_formats::chapbook {

using tolm_core::passage::Block;
using tolm_core::passage::ErrorBlock;
using tolm_core::passage::InsertBlock;
using tolm_core::passage::MacroBlock;
using tolm_core::passage::TextBlock;

namespace {

struct Delimiters {
    std::string_view open;
    std::string_view close;
    SegmentKind closed;
    SegmentKind unclosed;
};

// Openers are compared exactly, case included. None is a prefix of another, so at most one fits at
// a given position and the order of the entries does not affect the result.
constexpr std::array<Delimiters, 3> kDelimiters{{
    {"[javascript]", "[/javascript]", SegmentKind::Javascript, SegmentKind::UnclosedJavascript},
    {"[modify]", "[/modify]", SegmentKind::Modify, SegmentKind::UnclosedModify},
    {"{{", "}}", SegmentKind::Insert, SegmentKind::UnclosedInsert},
}};

}  // namespace

// Segments follow one another without gap or overlap and cover the whole body; an empty body gives
// none. "Hi {{x}}!" becomes Text 0 to 3, Insert 3 to 8 with inner 5 to 6, and Text 8 to 9.
std::vector<TemplateSegment> ChapbookPlugin::parse_template_segments(std::string_view body) {
    std::vector<TemplateSegment> segments;
    // The next start of each opener at or after the position it was looked
    // for from; looked for again only once the scan has passed it, so the
    // whole body is searched once per opener.
    std::array<std::size_t, kDelimiters.size()> next_open{};
    std::array<bool, kDelimiters.size()> known{};
    std::size_t pos = 0;
    while (pos < body.size()) {
        const Delimiters* opened = nullptr;
        for (const Delimiters& d : kDelimiters) {
            if (body.substr(pos, d.open.size()) == d.open) {
                opened = &d;
                break;
            }
        }
        if (opened != nullptr) {
            const std::size_t inner_start = pos + opened->open.size();
            // The first closer ends the block and nothing nests: openers met in between are plain
            // content, so "{{a{{b}}" is one insert holding "a{{b".
            const std::size_t close = body.find(opened->close, inner_start);
            if (close == std::string_view::npos) {
                // Without a closer the rest of the body belongs to this segment, so there is
                // nothing left to scan.
                segments.push_back({opened->unclosed, pos, body.size(), 0, 0});
                break;
            }
            const std::size_t end = close + opened->close.size();
            segments.push_back({opened->closed, pos, end, inner_start, close});
            pos = end;
            continue;
        }
        std::size_t next = body.size();
        for (std::size_t i = 0; i < kDelimiters.size(); ++i) {
            // A remembered start falls behind `pos` when it lay inside a block that was skipped as
            // a whole. A result of npos stays valid, since a search from further on cannot find
            // more.
            if (!known[i] || (next_open[i] != std::string_view::npos && next_open[i] < pos)) {
                next_open[i] = body.find(kDelimiters[i].open, pos);
                known[i] = true;
            }
            if (next_open[i] != std::string_view::npos) next = std::min(next, next_open[i]);
        }
        // No opener fits at `pos` here, so `next` lies beyond it: the text is never empty and the
        // loop moves on.
        segments.push_back({SegmentKind::Text, pos, next, 0, 0});
        pos = next;
    }
    return segments;
}

// With a base of 100, an insert at 3 to 8 gets the span 103 to 108, while its content is still cut
// from the body at the unshifted offsets.
std::vector<Block> ChapbookPlugin::build_blocks(std::string_view body, std::size_t base,
                                                const std::vector<TemplateSegment>& segments) {
    std::vector<Block> blocks;
    for (const TemplateSegment& s : segments) {
        // Segments come from this body; one that does not fit it is skipped.
        if (s.start > s.end || s.end > body.size() || s.inner_start > s.inner_end || s.inner_end > body.size()) {
            continue;
        }
        const tolm_core::ByteRange span{base + s.start, base + s.end};
        // The check above keeps these lengths from wrapping around and `substr` from throwing on a
        // start past the end.
        const std::string_view whole = body.substr(s.start, s.end - s.start);
        const std::string_view inner = body.substr(s.inner_start, s.inner_end - s.inner_start);
        switch (s.kind) {
            case SegmentKind::Text:
                // Text of white space alone makes no block, so the spans of neighbouring blocks
                // may leave gaps.
                if (tolm_core::text::is_blank(whole)) break;
                blocks.emplace_back(TextBlock{std::string(whole), span});
                break;
            case SegmentKind::Javascript:
                blocks.emplace_back(MacroBlock{"javascript", std::string(inner), span});
                break;
            case SegmentKind::Modify:
                blocks.emplace_back(MacroBlock{"modify", std::string(inner), span});
                break;
            case SegmentKind::Insert:
                blocks.emplace_back(InsertBlock{std::string(inner), span});
                break;
            // An unclosed piece keeps its opener in the error's text, because its inner range is
            // empty.
            case SegmentKind::UnclosedJavascript:
            case SegmentKind::UnclosedModify:
            case SegmentKind::UnclosedInsert:
                blocks.emplace_back(ErrorBlock{std::string(whole), span});
                break;
        }
    }
    return blocks;
}

}  // namespace tolm_formats::chapbook
