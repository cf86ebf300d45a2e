#include "formats/pattern/links.hpp"

#include <string>

#include "core/text.hpp"
#include "formats/pattern/regex.hpp"
#include "formats/pattern/span_index.hpp"

namespace tolm_formats::pattern {

using tolm_core::ByteRange;
using tolm_core::passage::Link;

const RE2& re_link_simple() {
    static const RE2& re = compile_pattern("RE_LINK_SIMPLE", R"(\[\[([^\]|]+?)\]\])");
    return re;
}

const RE2& re_link_arrow() {
    static const RE2& re = compile_pattern("RE_LINK_ARROW", R"(\[\[([^\]]+?)->([^\]]+?)\]\])");
    return re;
}

const RE2& re_link_pipe() {
    static const RE2& re = compile_pattern("RE_LINK_PIPE", R"(\[\[([^\]]+?)\|([^\]]+?)\]\])");
    return re;
}

const RE2& re_link_back() {
    static const RE2& re = compile_pattern("RE_LINK_BACK", R"(\[\[([^\]]+?)<-([^\]]+?)\]\])");
    return re;
}

bool names_arrow(std::string_view inner) {
    return inner.find("->") != std::string_view::npos || inner.find("<-") != std::string_view::npos;
}

const RE2& re_header_detect() {
    static const RE2& re = compile_pattern("RE_HEADER_DETECT", R"(^::\s*\S)");
    return re;
}

bool is_header_line(std::string_view line) {
    return RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), re_header_detect());
}

namespace {

bool holds_double_colon(std::string_view target) { return target.find("::") != std::string_view::npos; }

}  // namespace

ByteRange target_range(std::string_view body, std::string_view target, std::size_t base) {
    const ByteRange r = tolm_core::text::trimmed_range(body, target);
    return {r.start + base, r.end + base};
}

std::vector<Link> extract_twine_links(std::string_view body, std::size_t base, const std::vector<ByteRange>& shielding) {
    using tolm_core::text::trim;
    std::vector<Link> links;
    std::vector<ByteRange> shields = shielding;
    for (const RE2* re : {&re_link_arrow(), &re_link_pipe()}) {
        for (const Match& m : find_all(*re, body)) {
            shields.push_back(m.span());
            const std::string_view target = trim(m.group(2));
            if (holds_double_colon(target)) continue;
            links.push_back(Link{std::string(target), std::string(trim(m.group(1))),
                                 {base + m.start(), base + m.end()}, std::nullopt, target_range(body, target, base)});
        }
    }
    {
        // "[[a<-b|c]]" is a pipe link: a back arrow inside another form is text.
        const SpanIndex labelled(shields);
        for (const Match& m : find_all(re_link_back(), body)) {
            if (labelled.holds(m.span())) continue;
            shields.push_back(m.span());
            const std::string_view target = trim(m.group(1));
            if (holds_double_colon(target)) continue;
            links.push_back(Link{std::string(target), std::string(trim(m.group(2))),
                                 {base + m.start(), base + m.end()}, std::nullopt, target_range(body, target, base)});
        }
    }
    const SpanIndex shield_index(std::move(shields));
    for (const Match& m : find_all(re_link_simple(), body)) {
        if (shield_index.holds(m.span()) || names_arrow(m.group(1))) continue;
        const std::string_view target = trim(m.group(1));
        if (holds_double_colon(target)) continue;
        links.push_back(Link{std::string(target), std::nullopt, {base + m.start(), base + m.end()}, std::nullopt,
                             target_range(body, target, base)});
    }
    return links;
}

std::vector<plugin::FormatToken> link_tokens(std::string_view body, std::size_t offset) {
    std::vector<plugin::FormatToken> tokens;
    for (const RE2* re : {&re_link_arrow(), &re_link_pipe(), &re_link_back(), &re_link_simple()}) {
        for (const Match& m : find_all(*re, body)) {
            if (re == &re_link_simple() && names_arrow(m.group(1))) continue;
            tokens.push_back({offset + m.start(), m.end() - m.start(), plugin::SemanticTokenType::Link, std::nullopt});
        }
    }
    return tokens;
}

}  // namespace tolm_formats::pattern
