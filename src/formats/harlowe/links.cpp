// Harlowe's links: (link: "Text")[[Target]] changers, the Twine forms and
// hooks that hold nothing but a passage name.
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
        named.push_back(Link{std::string(m.group(1)), std::nullopt, {base + m.start(), base + m.end()}, std::nullopt,
                             pattern::target_range(body, m.group(1), base)});
    }
    for (Link& link : named) links.push_back(std::move(link));
    return links;
}

}  // namespace tolm_formats::harlowe
