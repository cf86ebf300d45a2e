// Harlowe's links: (link: "Text")[[Target]] changers, the Twine forms,
// hooks that hold nothing but a passage name, and the macros that go to or
// show a passage named by a string: (link-goto:), (go-to:), (display:) ….
#include <string>

#include "core/text.hpp"
#include "formats/harlowe/harlowe_plugin.hpp"
#include "formats/harlowe/paren_matcher.hpp"
#include "formats/harlowe/patterns.hpp"
#include "formats/pattern/links.hpp"
#include "formats/pattern/regex.hpp"
#include "formats/pattern/span_index.hpp"

namespace tolm_formats::harlowe {

using tolm_core::ByteRange;
using tolm_core::passage::Link;

namespace {

// Macros that go to, or show, the passage named by a string argument.
// `label_first`: with two or more arguments the first is the link's text and
// the second the passage.
struct NavigationMacro {
    std::string_view name;  // as Harlowe compares names: lower case, no "-" or "_"
    bool label_first;
    bool include;
};
constexpr NavigationMacro kNavigationMacros[] = {
    {"linkgoto", true, false},      {"linkrevealgoto", true, false}, {"clickgoto", true, false},
    {"mouseovergoto", true, false}, {"mouseoutgoto", true, false},   {"goto", false, false},
    {"redirect", false, false},     {"display", false, true},
};

const NavigationMacro* navigation_macro(std::string_view name) {
    std::string folded;
    for (char c : name) {
        if (c == '-' || c == '_') continue;
        folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    for (const auto& macro : kNavigationMacros) {
        if (macro.name == folded) return &macro;
    }
    return nullptr;
}

// The arguments of a macro call (positions in `text`, from after the colon to
// before the closing parenthesis), split at the commas outside strings and
// brackets, each trimmed of white space.
std::vector<ByteRange> macro_arguments(std::string_view text, std::size_t start, std::size_t end) {
    std::vector<ByteRange> out;
    const auto push = [&](std::size_t from, std::size_t to) {
        const std::string_view arg = tolm_core::text::trim(text.substr(from, to - from));
        if (arg.empty()) return;
        const std::size_t at = static_cast<std::size_t>(arg.data() - text.data());
        out.push_back({at, at + arg.size()});
    };
    int depth = 0;
    std::size_t from = start;
    for (std::size_t i = start; i < end; ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            for (++i; i < end && text[i] != c; ++i) {
                if (text[i] == '\\') ++i;
            }
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 0) {
            push(from, i);
            from = i + 1;
        }
    }
    push(from, end);
    return out;
}

// The contents of an argument that is exactly one string literal.
std::optional<ByteRange> string_contents(std::string_view text, ByteRange arg) {
    if (arg.end - arg.start < 2) return std::nullopt;
    const char quote = text[arg.start];
    if ((quote != '"' && quote != '\'') || text[arg.end - 1] != quote) return std::nullopt;
    for (std::size_t i = arg.start + 1; i + 1 < arg.end; ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            return std::nullopt;  // two strings joined, as in "a" + "b"
        }
    }
    return ByteRange{arg.start + 1, arg.end - 1};
}

// Links of the navigation macros whose passage is a string literal; a
// passage given by a variable or an expression is known only at run time.
std::vector<Link> navigation_macro_links(std::string_view body, std::size_t base) {
    std::vector<Link> links;
    ParenMatcher parens(body);
    for (const pattern::Match& m : pattern::find_all(patterns::re_macro_opener(), body)) {
        const NavigationMacro* macro = navigation_macro(m.group(1));
        if (!macro) continue;
        const auto close = parens.closing_end(m.start());
        if (!close) continue;
        const auto args = macro_arguments(body, m.end(), *close - 1);
        if (args.empty()) continue;
        const bool labelled = macro->label_first && args.size() >= 2;
        const auto target = string_contents(body, labelled ? args[1] : args[0]);
        if (!target) continue;
        std::optional<std::string> label;
        if (labelled) {
            if (auto text = string_contents(body, args[0])) {
                label = std::string(body.substr(text->start, text->end - text->start));
            }
        }
        links.push_back(Link{
            .target = std::string(body.substr(target->start, target->end - target->start)),
            .display_text = std::move(label),
            .span = {base + m.start(), base + *close},
            .type_hint = macro->include ? std::optional(tolm_core::graph::EdgeType::Include) : std::nullopt,
            .target_span = ByteRange{base + target->start, base + target->end},
        });
    }
    return links;
}

}  // namespace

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
    for (Link& link : navigation_macro_links(body, base)) links.push_back(std::move(link));
    return links;
}

}  // namespace tolm_formats::harlowe
