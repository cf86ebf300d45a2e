// Harlowe's links: (link: "Text")[[Target]] changers, the Twine forms (with
// Harlowe's [[Text|]] and [[Text->]], whose target is their text) and hooks
// that hold nothing but a passage name. Navigation macros such as
// (link-goto:) and (go-to:) are not read as links. Verbatim markup and
// script, style and textarea elements hold none.
#include <string>

#include "core/text.hpp"
#include "formats/harlowe/harlowe_plugin.hpp"
#include "formats/harlowe/markup_scan.hpp"
#include "formats/harlowe/patterns.hpp"
#include "formats/pattern/links.hpp"
#include "formats/pattern/regex.hpp"
#include "formats/pattern/span_index.hpp"

namespace tolm_formats::harlowe {

using tolm_core::ByteRange;
using tolm_core::passage::Link;

std::vector<Link> HarlowePlugin::extract_links(std::string_view body, std::size_t base) {
    std::string storage;
    const std::string_view code = mask_literal_text(body, storage);
    std::vector<Link> links;
    std::vector<ByteRange> changer_spans;
    for (const pattern::Match& m : pattern::find_all(patterns::re_link_changer(), code)) {
        changer_spans.push_back(m.span());
        const std::string_view target = tolm_core::text::trim(m.group(2));
        if (target.find("::") != std::string_view::npos) continue;
        links.push_back(Link{std::string(target), std::string(m.group(1)), {base + m.start(), base + m.end()},
                             std::nullopt, pattern::target_range(code, target, base)});
    }
    for (Link& link : pattern::extract_twine_links(code, base, changer_spans)) links.push_back(std::move(link));

    std::vector<ByteRange> shields;
    for (const Link& link : links) shields.push_back({link.span.start - base, link.span.end - base});
    {
        // [[Text|]] and [[Text->]]: Harlowe takes the text for the target.
        const pattern::SpanIndex taken(shields);
        std::vector<Link> own;
        for (const pattern::Match& m : pattern::find_all(patterns::re_link_text_only(), code)) {
            if (taken.holds(m.span())) continue;
            const std::string_view text = tolm_core::text::trim(m.group(1));
            if (text.empty() || text.find("::") != std::string_view::npos) continue;
            shields.push_back(m.span());
            own.push_back(Link{std::string(text), std::string(text), {base + m.start(), base + m.end()}, std::nullopt,
                               pattern::target_range(code, text, base)});
        }
        for (Link& link : own) links.push_back(std::move(link));
    }
    for (const pattern::Match& m : pattern::find_all(patterns::re_hook_attach(), code)) shields.push_back(m.span());
    for (const pattern::Match& m : pattern::find_all(patterns::re_hook_ref(), code)) shields.push_back(m.span());
    const pattern::SpanIndex shield_index(std::move(shields));
    std::vector<Link> named;
    for (const pattern::Match& m : pattern::find_all(patterns::re_named_hook(), code)) {
        if (shield_index.holds(m.span())) continue;
        // Mostly such a hook is plain text ((if: $x)[Yes]): it counts as a
        // link only where a passage of that name exists.
        named.push_back(Link{.target = std::string(m.group(1)),
                             .span = {base + m.start(), base + m.end()},
                             .target_span = ByteRange{base + m.start() + 1, base + m.end() - 1},
                             .only_if_passage_exists = true});
    }
    for (Link& link : named) links.push_back(std::move(link));
    return links;
}

}  // namespace tolm_formats::harlowe
