// Harlowe's links: (link: "Text")[[Target]] changers, the Twine forms and
// hooks that hold nothing but a passage name. Navigation macros such as
// (link-goto:) and (go-to:) are not read as links.
#include <string>

#include "core/text.hpp"
#include "formats/harlowe/harlowe_plugin.hpp"
#include "formats/harlowe/patterns.hpp"
#include "formats/pattern/links.hpp"
#include "formats/pattern/regex.hpp"
#include "formats/pattern/span_index.hpp"

namespace tolm_formats::harlowe {

using tolm_core::ByteRange;
using tolm_core::passage::Link;

std::vector<Link> HarlowePlugin::extract_links(std::string_view body, std::size_t base) {
    std::vector<Link> links;
    std::vector<ByteRange> changer_spans;
    for (const pattern::Match& m : pattern::find_all(patterns::re_link_changer(), body)) {
        changer_spans.push_back(m.span());
        const std::string_view target = tolm_core::text::trim(m.group(2));
        if (target.find("::") != std::string_view::npos) continue;
        links.push_back(Link{std::string(target), std::string(m.group(1)), {base + m.start(), base + m.end()},
                             std::nullopt, pattern::target_range(body, target, base)});
    }
    for (Link& link : pattern::extract_twine_links(body, base, changer_spans)) links.push_back(std::move(link));

    std::vector<ByteRange> shields;
    for (const Link& link : links) shields.push_back({link.span.start - base, link.span.end - base});
    for (const pattern::Match& m : pattern::find_all(patterns::re_hook_attach(), body)) shields.push_back(m.span());
    for (const pattern::Match& m : pattern::find_all(patterns::re_hook_ref(), body)) shields.push_back(m.span());
    const pattern::SpanIndex shield_index(std::move(shields));
    std::vector<Link> named;
    for (const pattern::Match& m : pattern::find_all(patterns::re_named_hook(), body)) {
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
