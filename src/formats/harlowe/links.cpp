// Harlowe's links: (link: "Text")[[Target]] changers, the Twine forms as
// Harlowe's own patterns read them, and hooks that hold nothing but a
// passage name. Navigation macros such as (link-goto:) and (go-to:) are not
// read as links. Verbatim markup, HTML comments and script, style and
// textarea elements hold none.
#include <algorithm>
#include <iterator>
#include <string>

#include "core/text.hpp"
#include "formats/harlowe/harlowe_plugin.hpp"
#include "formats/harlowe/markup_scan.hpp"
#include "formats/harlowe/patterns.hpp"
#include "formats/pattern/links.hpp"
#include "formats/pattern/regex.hpp"
#include "formats/pattern/span_index.hpp"

namespace tolm_formats::harlowe {

using pattern::LinkForm;
using pattern::LinkMarkup;
using tolm_core::ByteRange;
using tolm_core::passage::Link;

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// The Twine links of a text as Harlowe reads them. "[[" not followed by a
// third "[" opens a link, whose text runs to the first "]" when "]]" follows
// it: the last "->" or "|" in it parts text and target, else the first "<-"
// parts target and text, else the whole of it is the target. A link with a
// separator but an empty text, or an empty side of "<-", takes no passage;
// "[[Text->]]" and "[[Text|]]" go to the passage named by their text. Where
// a lone "]" comes before the first "]]", only a link without "|" reads it
// ("[[a]b]]"); otherwise the "[" opens a hook.
//
// `strings` are the string literals of macro calls, in text order. Harlowe
// reads such a string whole before any markup, so "[[" inside one opens
// markup only within the string or on into a later string, where the markup
// is put together while the story runs; markup that would end outside every
// string is none, and reading goes on after the string.
std::vector<LinkMarkup> read_links(std::string_view s, const std::vector<ByteRange>& strings) {
    std::vector<LinkMarkup> out;
    const std::size_t n = s.size();
    NextOf brackets{"]"};
    NextOf closers{"]]"};
    NextOf pipes{"|"};
    // The string holding the byte at `at`, if any.
    const auto string_at = [&](std::size_t at) -> const ByteRange* {
        const auto it = std::upper_bound(strings.begin(), strings.end(), at,
                                         [](std::size_t pos, const ByteRange& r) { return pos < r.start; });
        if (it == strings.begin() || std::prev(it)->end <= at) return nullptr;
        return &*std::prev(it);
    };
    std::size_t i = 0;
    while ((i = s.find("[[", i)) != kNone) {
        const std::size_t start = i + 2;
        if (start < n && s[start] == '[') {
            ++i;
            continue;
        }
        const std::size_t bracket = brackets.find(s, start);
        if (bracket == kNone) break;
        if (const ByteRange* quoted = string_at(i)) {
            // The end of the markup that opens here: the "]]" at the first
            // "]" or, failing that, the first "]]".
            const std::size_t close = bracket + 1 < n && s[bracket + 1] == ']' ? bracket : closers.find(s, start);
            if (close == kNone) break;
            if (!string_at(close + 1)) {
                i = quoted->end;
                continue;
            }
        }
        if (bracket + 1 < n && s[bracket + 1] == ']') {
            const std::string_view inner = s.substr(start, bracket - start);
            const ByteRange span{i, bracket + 2};
            const std::size_t pipe = inner.rfind('|');
            const std::size_t arrow = inner.rfind("->");
            const std::size_t back = inner.find("<-");
            if (pipe != kNone || arrow != kNone) {
                const bool by_pipe = arrow == kNone || (pipe != kNone && pipe > arrow);
                const std::size_t p = by_pipe ? pipe : arrow;
                const ByteRange text{start, start + p};
                const ByteRange target{start + p + (by_pipe ? 1 : 2), bracket};
                if (target.length() > 0 && text.length() > 0) {
                    out.push_back({span, target, text, by_pipe ? LinkForm::Pipe : LinkForm::Arrow});
                } else if (!tolm_core::text::trim(inner.substr(0, p)).empty()) {
                    out.push_back({span, text, text, LinkForm::TextOnly});
                }
                i = span.end;
                continue;
            }
            if (back != kNone) {
                const ByteRange target{start, start + back};
                const ByteRange text{start + back + 2, bracket};
                if (target.length() > 0 && text.length() > 0) out.push_back({span, target, text, LinkForm::Back});
                i = span.end;
                continue;
            }
            if (inner.empty()) {
                ++i;
                continue;
            }
            out.push_back({span, {start, bracket}, std::nullopt, LinkForm::Simple});
            i = span.end;
            continue;
        }
        const std::size_t close = closers.find(s, start);
        if (close == kNone) break;
        if (pipes.find(s, start) > close) {
            out.push_back({{i, close + 2}, {start, close}, std::nullopt, LinkForm::Simple});
            i = close + 2;
        } else {
            // A hook, as in "[[//Saving//]<slot|…]".
            ++i;
        }
    }
    return out;
}

// Whether a body may hold what the markup scan is needed for here: literal
// text, or strings that may cut link markup.
bool needs_scan(std::string_view body) {
    if (body.find_first_of("`<") != kNone) return true;
    return body.find("[[") != kNone && body.find_first_of("\"'") != kNone;
}

}  // namespace

std::vector<Link> HarlowePlugin::extract_links(std::string_view body, std::size_t base) {
    MarkupScan scan;
    if (needs_scan(body)) scan = scan_markup(body);
    std::string storage;
    const std::string_view code = mask_literal_text(body, scan.literal, storage);
    std::vector<LinkMarkup> markups = read_links(code, scan.strings);

    // Link markup that a string's end cuts, as in
    // (print: '[[Go->Room ' + (text: _i) + ']]'), is put together while the
    // story runs: its target as written names no passage.
    const pattern::SpanIndex strings(std::move(scan.strings));
    const auto built_while_running = [&](ByteRange span) {
        return !strings.holds(span) && (strings.holds({span.start, span.start + 1}) ||
                                        strings.holds({span.end - 1, span.end}));
    };

    // A (link: "Text") changer lends its text to the link markup right after
    // it when that link has none of its own. The markup reads as it does
    // after any other changer: "(link: "Go")[[[Next]]]" is a hook holding
    // a link to Next.
    std::vector<Link> links;
    std::vector<bool> lent(markups.size(), false);
    for (const pattern::Match& m : pattern::find_all(patterns::re_link_changer(), code)) {
        const std::size_t at = m.end() - 2;
        const auto it = std::lower_bound(markups.begin(), markups.end(), at,
                                         [](const LinkMarkup& l, std::size_t pos) { return l.span.start < pos; });
        if (it == markups.end() || it->span.start != at || it->form != LinkForm::Simple) continue;
        lent[static_cast<std::size_t>(it - markups.begin())] = true;
        const std::string_view target = code.substr(it->target.start, it->target.length());
        links.push_back(Link{.target = std::string(target),
                             .display_text = std::string(m.group(1)),
                             .span = {base + m.start(), base + it->span.end},
                             .target_span = pattern::target_range(code, target, base),
                             .run_time_target = built_while_running(it->span)});
    }
    std::vector<ByteRange> shields;
    std::vector<LinkMarkup> own;
    for (std::size_t k = 0; k < markups.size(); ++k) {
        shields.push_back(markups[k].span);
        if (!lent[k]) own.push_back(markups[k]);
    }
    for (Link& link : pattern::links_from_markup(code, own, base)) {
        link.run_time_target = built_while_running({link.span.start - base, link.span.end - base});
        links.push_back(std::move(link));
    }

    for (const pattern::Match& m : pattern::find_all(patterns::re_hook_attach(), code)) shields.push_back(m.span());
    for (const pattern::Match& m : pattern::find_all(patterns::re_hook_ref(), code)) shields.push_back(m.span());
    const pattern::SpanIndex shield_index(std::move(shields));
    for (const pattern::Match& m : pattern::find_all(patterns::re_named_hook(), code)) {
        if (shield_index.holds(m.span())) continue;
        // Mostly such a hook is plain text ((if: $x)[Yes]): it counts as a
        // link only where a passage of that name exists.
        links.push_back(Link{.target = std::string(m.group(1)),
                             .span = {base + m.start(), base + m.end()},
                             .target_span = ByteRange{base + m.start() + 1, base + m.end() - 1},
                             .only_if_passage_exists = true});
    }
    return links;
}

}  // namespace tolm_formats::harlowe
