/*
 * Turns a Twee text into passages and answers editor requests about macros. A full parse lets the
 * lexer find the header lines, cuts the text from each header to the next, and runs the link,
 * variable and block extractors over each body that is not raw. Semantic tokens are then built
 * partly from what those extractors stored in the passage, so extraction has to come first. A lone
 * passage goes through the same extractors but yields no tokens or diagnostics.
 */
#include "formats/harlowe/harlowe_plugin.hpp"

#include <algorithm>

#include "formats/core_specials.hpp"
#include "formats/format_special_def.hpp"
#include "formats/harlowe/lexer.hpp"
#include "formats/harlowe/markup_scan.hpp"
#include "formats/harlowe/paren_matcher.hpp"
#include "formats/harlowe/patterns.hpp"
#include "formats/harlowe/syntax_diagnostics.hpp"
#include "formats/pattern/passage_pipeline.hpp"
#include "formats/pattern/regex.hpp"

namespace tolm_formats::harlowe {

using plugin::FormatToken;
using plugin::SemanticTokenModifier;
using plugin::SemanticTokenType;
using tolm_core::passage::Passage;
using tolm_core::passage::SpecialPassageBehavior;
using tolm_core::passage::SpecialPassageDef;
using Kind = tolm_core::passage::SpecialPassageBehaviorKind;

tolm_core::passage::StoryFormat HarlowePlugin::format() const { return tolm_core::passage::StoryFormat::Harlowe; }

std::string HarlowePlugin::display_name() const { return "Harlowe 3"; }

std::vector<SpecialPassageDef> HarlowePlugin::special_passages() const {
    return {
        format_special_def("PassageHeader", SpecialPassageBehavior::of(Kind::ChromeInterceptor), 91, false, true, true),
        format_special_def("PassageFooter", SpecialPassageBehavior::of(Kind::ChromeInterceptor), 111, false, true, true),
    };
}

std::vector<SpecialPassageDef> HarlowePlugin::tag_matched_special_passages() const {
    return {
        format_special_def("startup", SpecialPassageBehavior::of(Kind::Startup), 0, true, true, false),
        format_special_def("header", SpecialPassageBehavior::of(Kind::ChromeInterceptor), 90, true, true, true),
        format_special_def("footer", SpecialPassageBehavior::of(Kind::ChromeInterceptor), 110, true, true, true),
    };
}

// Tries the macro matches one by one and returns the first whose range holds the offset, or
// nothing when none does.
std::optional<plugin::MacroAtPosition> HarlowePlugin::find_macro_at_position(std::string_view text,
                                                                             std::size_t offset) const {
    for (const pattern::Match& m : pattern::find_all(patterns::re_macro_call_in_body(), text)) {
        // Parentheses are not balanced here: the range stops at the first ")" from the match's
        // start, so a call with another call among its arguments ends at the inner call's ")".
        const std::size_t close = text.find(')', m.start());
        const bool unclosed = close == std::string_view::npos;
        const std::size_t end = unclosed ? text.size() : close + 1;
        // Both ends count, so a cursor right behind the ")" still belongs to the macro. An
        // unclosed macro reaches to the end of the text.
        if (m.start() <= offset && offset <= end) {
            return plugin::MacroAtPosition{std::string(m.group(1)), m.start(), end, m.group_start(1), m.group_end(1),
                                           unclosed};
        }
    }
    return std::nullopt;
}

std::string HarlowePlugin::format_macro_label(std::string_view name) const {
    return "(" + std::string(name) + ":)";
}

std::string HarlowePlugin::format_macro_signature_label(std::string_view name, std::string_view args) const {
    // Without arguments the plain label is used, which avoids a stray space before the ")":
    // "(name:)" and not "(name: )".
    if (args.empty()) return format_macro_label(name);
    return "(" + std::string(name) + ": " + std::string(args) + ")";
}

std::string HarlowePlugin::build_macro_snippet(std::string_view name, bool has_body) const {
    const std::string n(name);
    if (has_body) return "(" + n + ": $1)\n$2\n(/" + n + ":)";
    return "(" + n + ": $1)";
}

// Both parts are pasted in as given, so the variable must bring its own "$": "$x" and "5" give
// "(set: $x to 5)".
std::optional<std::string> HarlowePlugin::variable_assignment_snippet(std::string_view variable,
                                                                      std::string_view value) const {
    return "(set: " + std::string(variable) + " to " + std::string(value) + ")";
}

bool HarlowePlugin::supports_partial_variable_tracking() const { return true; }

// Token positions are file offsets here; parse_mut makes them relative to the passage afterwards.
// The fixed length 2 is that of the "::" marker.
std::vector<FormatToken> HarlowePlugin::header_tokens(const header::TweeHeader& header, bool special) const {
    std::vector<FormatToken> tokens{
        {header.line_offset, 2, special ? SemanticTokenType::SpecialPassageHeader : SemanticTokenType::PassageHeader,
         std::nullopt},
        {header.name_offset, header.name_length,
         special ? SemanticTokenType::SpecialPassage : SemanticTokenType::PassageName, std::nullopt},
    };
    for (auto& tag : core_specials::build_tag_tokens(header, 0, *this)) tokens.push_back(std::move(tag));
    return tokens;
}

namespace {

// The semantic tokens of a story passage body after its header tokens, in
// file offsets. The links come last: a hook holding a passage's name is both
// a hook and a link, and of two tokens over the same text the later one is
// shown (the server leaves the link out where no passage has the name).
void append_body_tokens(const Passage& passage, std::string_view body, std::size_t body_start,
                        std::vector<FormatToken>& tokens) {
    // Backs the masked view that replaces body on the next line, so it must live as long as body
    // is read. Masking has to keep every byte position, since match offsets are added to
    // body_start unchanged.
    std::string storage;
    body = mask_literal_text(body, storage);
    ParenMatcher parens(body);
    for (const pattern::Match& m : pattern::find_all(patterns::re_macro(), body)) {
        // A call that is never closed gets a token over its matched opening only, not over the
        // rest of the body.
        const std::size_t end = parens.closing_end(m.start()).value_or(m.end());
        tokens.push_back({body_start + m.start(), end - m.start(), SemanticTokenType::Macro, std::nullopt});
    }
    // Variable and link spans are file offsets already, because the extractors were given
    // body_start as their base; adding it again would shift them.
    for (const auto& op : passage.var_ops) {
        tokens.push_back({op.span.start, op.span.length(), SemanticTokenType::Variable,
                          op.is_write ? std::optional(SemanticTokenModifier::Definition) : std::nullopt});
    }
    // Unlike extract_blocks, this does not skip a name-only hook that lies within a macro call, so
    // such a hook has a token of its own besides the macro's.
    for (const RE2* re : {&patterns::re_named_hook(), &patterns::re_hook_attach(), &patterns::re_hook_ref()}) {
        for (const pattern::Match& m : pattern::find_all(*re, body)) {
            tokens.push_back({body_start + m.start(), m.end() - m.start(), SemanticTokenType::Keyword, std::nullopt});
        }
    }
    for (const auto& link : passage.links) {
        tokens.push_back({link.span.start, link.span.length(), SemanticTokenType::Link, std::nullopt});
    }
}

}  // namespace

// Header positions are collected first because a passage ends where the next header starts, or at
// the end of the text for the last one.
plugin::ParseResult HarlowePlugin::parse_mut(std::string_view, std::string_view text) {
    std::vector<std::size_t> header_starts;
    std::vector<std::size_t> header_ends;
    for (const LexedToken& token : lex_twee(text)) {
        if (token.kind != TweeToken::Header) continue;
        header_starts.push_back(token.start);
        header_ends.push_back(token.end);
    }

    pattern::ResultBuilder builder;
    for (std::size_t i = 0; i < header_starts.size(); ++i) {
        const std::size_t s = header_starts[i];
        std::size_t e = header_ends[i];
        // The lexer leaves the carriage return of a CRLF line ending in the header's line; it must
        // not reach the header parser as part of the text.
        if (e > s && text[e - 1] == '\r') --e;
        const std::optional<header::TweeHeader> header = header::parse_twee_header(text.substr(s, e - s), s);
        // A header that does not parse yields no passage, yet its start still ends the passage
        // before it, so the lines below it belong to neither.
        if (!header) continue;

        const std::size_t lf = text.find('\n', s);
        // A header on a last line without a line feed gets an empty body at the end of the text.
        // In "::A\n::B", the first body starts at 4, where the next header starts too, so it is
        // empty as well.
        const std::size_t body_start = lf == std::string_view::npos ? text.size() : lf + 1;
        const std::size_t next = i + 1 < header_starts.size() ? header_starts[i + 1] : text.size();
        const std::size_t body_end = std::max(body_start, next);
        const std::string_view body = text.substr(body_start, body_end - body_start);
        const std::size_t body_offset = body_start - s;

        const std::optional<SpecialPassageDef> def = classify_passage(header->name, header->tags);
        Passage passage = pattern::make_passage(*header, def, {s, body_end});
        std::vector<FormatToken> tokens;
        std::vector<plugin::FormatDiagnostic> diagnostics;
        // Raw passages skip the extractors and the syntax check, so they have no links, variables
        // or diagnostics, and their header is coloured as special.
        if (pattern::is_raw_passage(passage)) {
            passage.blocks = core_specials::raw_body_blocks(body, body_offset);
            tokens = header_tokens(*header, true);
        } else {
            passage.links = extract_links(body, body_start);
            passage.var_ops = extract_vars(body, body_start);
            passage.blocks = extract_blocks(body, body_start);
            tokens = header_tokens(*header, def.has_value());
            // Reads passage.var_ops and passage.links, so both must be filled by now.
            append_body_tokens(passage, body, body_start, tokens);
            diagnostics = syntax_diagnostics(body, body_offset);
        }
        // From file offsets to offsets from the passage's header; every token starts at or after
        // s, so the subtraction cannot wrap.
        for (FormatToken& token : tokens) token.start -= s;
        builder.add(std::move(passage), std::move(tokens), std::move(diagnostics), s, true);
    }
    return std::move(builder).finish();
}

// There is no header here, so positions count from the start of the body, with 0 as the base
// throughout.
std::optional<Passage> HarlowePlugin::parse_passage_mut(std::string_view name, const plugin::TagList& tags,
                                                        std::string_view body, std::string_view) {
    Passage passage;
    passage.name = std::string(name);
    passage.tags = tags;
    // Must come before the raw check below, which is given nothing but the passage.
    passage.set_special_def(classify_passage(name, tags));
    passage.span = {0, body.size()};
    passage.base_offset = 0;
    if (pattern::is_raw_passage(passage)) {
        passage.blocks = core_specials::raw_body_blocks(body, 0);
    } else {
        passage.links = extract_links(body, 0);
        passage.var_ops = extract_vars(body, 0);
        passage.blocks = extract_blocks(body, 0);
    }
    return passage;
}

}  // namespace tolm_formats::harlowe
