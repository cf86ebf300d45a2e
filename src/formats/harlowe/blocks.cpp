// The body blocks of a Harlowe passage: macro calls, hooks that hold only a
// name, named-hook attachments and references, collapse markup, and the
// plain text between them (verbatim markup and raw elements are plain text).
#include <algorithm>
#include <string>

#include "core/text.hpp"
#include "formats/harlowe/harlowe_plugin.hpp"
#include "formats/harlowe/markup_scan.hpp"
#include "formats/harlowe/paren_matcher.hpp"
#include "formats/harlowe/patterns.hpp"
#include "formats/pattern/regex.hpp"
#include "formats/pattern/span_index.hpp"

namespace tolm_formats::harlowe {

using tolm_core::ByteRange;
using tolm_core::passage::Block;
using tolm_core::passage::InsertBlock;
using tolm_core::passage::MacroBlock;
using tolm_core::passage::TextBlock;

std::vector<Block> HarlowePlugin::extract_blocks(std::string_view body, std::size_t base) {
    std::vector<Block> blocks;
    std::vector<ByteRange> recorded;  // body positions
    // Markup is read outside literal text only; plain text keeps it all.
    std::string storage;
    const std::string_view code = mask_literal_text(body, storage);
    const auto shifted = [base](ByteRange span) { return ByteRange{base + span.start, base + span.end}; };

    ParenMatcher parens(code);
    for (const pattern::Match& m : pattern::find_all(patterns::re_macro(), code)) {
        std::string_view name = m.group(1);
        name.remove_suffix(1);  // the colon
        ByteRange span = m.span();
        std::string_view args;
        if (const auto end = parens.closing_end(m.start())) {
            span.end = *end;
            args = code.substr(m.end(), *end - m.end());
            while (!args.empty() && args.back() == ')') args.remove_suffix(1);
        }
        blocks.push_back(MacroBlock{std::string(name), std::string(args), shifted(span)});
        recorded.push_back(span);
    }

    const pattern::SpanIndex macro_spans(recorded);
    for (const pattern::Match& m : pattern::find_all(patterns::re_named_hook(), code)) {
        if (macro_spans.holds(m.span())) continue;
        blocks.push_back(InsertBlock{std::string(m.group(1)), shifted(m.span())});
        recorded.push_back(m.span());
    }
    for (const pattern::Match& m : pattern::find_all(patterns::re_hook_attach(), code)) {
        blocks.push_back(InsertBlock{"[" + std::string(m.group(1)) + "]<" + std::string(m.group(2)) + "|",
                                     shifted(m.span())});
        recorded.push_back(m.span());
    }
    for (const pattern::Match& m : pattern::find_all(patterns::re_hook_ref(), code)) {
        blocks.push_back(InsertBlock{"|" + std::string(m.group(1)) + ">[" + std::string(m.group(2)) + "]",
                                     shifted(m.span())});
        recorded.push_back(m.span());
    }
    // Collapse matches never overlap one another, so the spans recorded
    // before this step are the only ones that can hold one.
    const pattern::SpanIndex earlier(recorded);
    for (const pattern::Match& m : pattern::find_all(patterns::re_collapse(), code)) {
        if (earlier.holds(m.span())) continue;
        blocks.push_back(InsertBlock{std::string(m.group(1)), shifted(m.span())});
        recorded.push_back(m.span());
    }

    std::stable_sort(recorded.begin(), recorded.end(),
                     [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
    std::size_t cursor = 0;
    const auto text_up_to = [&](std::size_t end) {
        const std::string_view piece = body.substr(cursor, end - cursor);
        if (!tolm_core::text::trim(piece).empty()) {
            blocks.push_back(TextBlock{std::string(piece), shifted({cursor, end})});
        }
    };
    for (const ByteRange& span : recorded) {
        if (cursor < span.start) text_up_to(span.start);
        cursor = std::max(cursor, span.end);
    }
    if (cursor < body.size()) text_up_to(body.size());

    std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
        return tolm_core::passage::block_span(a).start < tolm_core::passage::block_span(b).start;
    });
    return blocks;
}

}  // namespace tolm_formats::harlowe
