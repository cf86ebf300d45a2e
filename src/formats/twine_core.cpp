/*
 * Parses Twee text into passages, links and highlighting tokens, keeping nothing between calls.
 * parse_twee_file first collects the header lines, then cuts the text into the bodies between them
 * and runs extract_links on each; parse_single_passage does this for one body whose name and tags
 * are known. Both leave classification to the plugin passed in, which for TwineCorePlugin is
 * itself. Link positions become file positions by adding base, while token offsets count from the
 * passage's header.
 */
#include "formats/twine_core.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "formats/core_specials.hpp"
#include "formats/header.hpp"

namespace tolm_formats::twine_core {

namespace {

using tolm_core::ByteRange;
using tolm_core::passage::Link;
using tolm_core::passage::Passage;
using plugin::FormatToken;
using plugin::SemanticTokenModifier;
using plugin::SemanticTokenType;

struct LinkPatterns {
    RE2 arrow;
    RE2 pipe;
    RE2 back;
    RE2 simple;
};

// Latin-1 mode: the patterns only name ASCII delimiters, so each byte of a
// multi-byte character is an ordinary non-delimiter, and invalid UTF-8 in a
// link's text does not stop it from matching.
RE2::Options latin1_options() {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return options;
}

// A line break ends link markup: "[[" and "]]" on different lines make no
// link.
const LinkPatterns& link_patterns() {
    // Built once, on first use, and shared by later calls. The lazy groups split at the first
    // delimiter: [[a->b->c]] has the text a and the target b->c.
    static const LinkPatterns patterns{
        RE2(R"(\[\[([^\]\r\n]+?)->([^\]\r\n]+?)\]\])", latin1_options()),
        RE2(R"(\[\[([^\]\r\n]+?)\|([^\]\r\n]+?)\]\])", latin1_options()),
        RE2(R"(\[\[([^\]\r\n]+?)<-([^\]\r\n]+?)\]\])", latin1_options()),
        // "->" and "<-" make an arrow link; a lone "-" or ">" is part of a name.
        RE2(R"(\[\[([^\]|\r\n]+?)\]\])", latin1_options()),
    };
    return patterns;
}

// Calls `on_match(whole, groups...)` for every match of `re` in text order.
template <std::size_t N, typename F>
void for_each_match(const RE2& re, std::string_view text, F on_match) {
    std::array<re2::StringPiece, N + 1> groups;
    std::size_t pos = 0;
    while (pos <= text.size() &&
           re.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), RE2::UNANCHORED, groups.data(),
                    static_cast<int>(groups.size()))) {
        on_match(groups);
        const std::size_t end = static_cast<std::size_t>(groups[0].data() - text.data()) + groups[0].size();
        // An empty match would leave pos where it was and loop forever, so it steps one byte on.
        // Otherwise the search resumes right after the match, which keeps matches sorted and free
        // of overlap.
        pos = groups[0].empty() ? end + 1 : end;
    }
}

// The piece must point into text itself, as RE2's groups do; a pointer into a copy would give a
// meaningless difference.
std::size_t offset_in(std::string_view text, const re2::StringPiece& piece) {
    return static_cast<std::size_t>(piece.data() - text.data());
}

// Where the link's target is written (without surrounding white space), in file offsets.
ByteRange target_range(std::string_view text, const re2::StringPiece& target, std::size_t base) {
    // For [[Go-> Cave ]] with base 100, the raw target covers 6 to 12, the trimmed one 7 to 11,
    // and the result is 107 to 111.
    const ByteRange r = tolm_core::text::trimmed_range(text, std::string_view(target.data(), target.size()));
    return {r.start + base, r.end + base};
}

// Whether one of `links` (sorted by start, not overlapping) covers `span`.
bool covered_by(const std::vector<Link>& links, ByteRange span) {
    // Finds the first link starting after the span. Only the one before it can cover the span,
    // because links further back end before that one starts.
    auto it = std::upper_bound(links.begin(), links.end(), span.start,
                               [](std::size_t start, const Link& link) { return start < link.span.start; });
    if (it == links.begin()) return false;
    --it;
    return it->span.start <= span.start && it->span.end >= span.end;
}

}  // namespace

std::vector<Link> TwineCorePlugin::extract_links(std::string_view text, std::size_t base) {
    const LinkPatterns& patterns = link_patterns();
    std::vector<Link> arrows;
    std::vector<Link> pipes;
    // Makes the callback for the two patterns that put the text in group 1 and the target in group
    // 2. It holds a reference to out, so the vector must outlive it.
    const auto labelled = [&](std::vector<Link>& out) {
        return [&out, text, base](const auto& g) {
            const std::size_t start = offset_in(text, g[0]);
            out.push_back(Link{std::string(g[2].data(), g[2].size()), std::string(g[1].data(), g[1].size()),
                               {start + base, start + g[0].size() + base}, std::nullopt,
                               target_range(text, g[2], base)});
        };
    };
    for_each_match<2>(patterns.arrow, text, labelled(arrows));
    for_each_match<2>(patterns.pipe, text, labelled(pipes));
    // "[[Target<-Text]]", unless an arrow or pipe link holds it.
    std::vector<Link> backs;
    // The target comes first here, so the groups swap roles. [[a->b<-c]] matches this pattern too,
    // but the arrow pass already holds the same span, 0 to 11.
    for_each_match<2>(patterns.back, text, [&](const auto& g) {
        const std::size_t start = offset_in(text, g[0]);
        const ByteRange span{start + base, start + g[0].size() + base};
        if (covered_by(arrows, span) || covered_by(pipes, span)) return;
        backs.push_back(Link{std::string(g[1].data(), g[1].size()), std::string(g[2].data(), g[2].size()), span,
                             std::nullopt, target_range(text, g[1], base)});
    });

    std::vector<Link> simple;
    // This pattern can also match inside a labelled link: in [[a|b [[c]] the pipe link spans 0 to
    // 11 and this match 6 to 11, so it is skipped.
    for_each_match<1>(patterns.simple, text, [&](const auto& g) {
        const std::size_t start = offset_in(text, g[0]);
        const ByteRange span{start + base, start + g[0].size() + base};
        const std::string_view name(g[1].data(), g[1].size());
        // Besides arrow links recorded above, this drops those with an empty side, such as
        // [[a->]], which give no link at all.
        if (name.find("->") != std::string_view::npos || name.find("<-") != std::string_view::npos) return;
        // Simple matches never overlap one another, so only the labelled
        // links can already cover one.
        if (covered_by(arrows, span) || covered_by(pipes, span) || covered_by(backs, span)) return;
        simple.push_back(
            Link{std::string(g[1].data(), g[1].size()), std::nullopt, span, std::nullopt, target_range(text, g[1], base)});
    });

    // The result is grouped by pattern, not ordered by position, so it must be sorted before any
    // search like covered_by.
    std::vector<Link> links = std::move(arrows);
    links.insert(links.end(), std::make_move_iterator(pipes.begin()), std::make_move_iterator(pipes.end()));
    links.insert(links.end(), std::make_move_iterator(backs.begin()), std::make_move_iterator(backs.end()));
    links.insert(links.end(), std::make_move_iterator(simple.begin()), std::make_move_iterator(simple.end()));
    return links;
}

bool is_header_line(std::string_view line) {
    // The size test comes first so that both indexes exist. A bare :: or one followed only by
    // white space is ordinary text.
    if (line.size() < 2 || line[0] != ':' || line[1] != ':') return false;
    return !tolm_core::text::trim_start(line.substr(2)).empty();
}

plugin::ParseResult parse_twee_file(const plugin::FormatPlugin& classifier, std::string_view text) {
    // Header lines: start offset and the start of the line after them.
    struct HeaderLine {
        std::size_t start;
        std::size_t line_end;  // without terminator
        std::size_t next_line_start;
    };
    std::vector<HeaderLine> headers;
    // A byte order mark would otherwise hide a :: at the very start of the text.
    std::size_t pos = tolm_core::text::byte_order_mark_length(text);
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        const std::size_t raw_end = lf == std::string_view::npos ? text.size() : lf;
        std::size_t end = raw_end;
        // A carriage return counts as part of the terminator only before a line feed.
        if (lf != std::string_view::npos && end > pos && text[end - 1] == '\r') --end;
        const std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
        if (is_header_line(text.substr(pos, end - pos))) headers.push_back({pos, end, next});
        pos = next;
    }

    plugin::ParseResult result;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const HeaderLine& h = headers[i];
        // The next header line ends the body even if it fails to parse below, so text under a
        // rejected header joins no passage. Text before the first header is dropped too.
        const std::size_t body_end = i + 1 < headers.size() ? headers[i + 1].start : text.size();
        const std::string_view body =
            body_end > h.next_line_start ? text.substr(h.next_line_start, body_end - h.next_line_start) : "";
        std::optional<header::TweeHeader> parsed =
            header::parse_twee_header(text.substr(h.start, h.line_end - h.start), h.start);
        if (!parsed) continue;

        const std::size_t L = h.start;
        const std::optional<tolm_core::passage::SpecialPassageDef> def =
            classifier.classify_passage(parsed->name, parsed->tags);
        const std::size_t lf = text.find('\n', L);
        // Unlike line_end, E keeps the carriage return of a CRLF ending. B is the body's first
        // byte, or the end of the text when no line feed follows the header.
        const std::size_t E = lf == std::string_view::npos ? text.size() : lf;
        const std::size_t B = std::min(E + 1, text.size());
        const std::string_view header_line = text.substr(L, E - L);

        const bool special = def.has_value();
        const std::optional<SemanticTokenModifier> special_modifier =
            special ? std::optional(SemanticTokenModifier::Static) : std::nullopt;
        std::vector<FormatToken> tokens;
        tokens.push_back({0, 2, special ? SemanticTokenType::SpecialPassageHeader : SemanticTokenType::PassageHeader,
                          special_modifier});
        if (auto range = header::passage_name_range_in_header(header_line.substr(2))) {
            tokens.push_back({range->start + 2, range->length(),
                              special ? SemanticTokenType::SpecialPassage : SemanticTokenType::PassageName,
                              special_modifier});
        }
        // Must run before the moves below, which take the name and tags out of parsed.
        for (FormatToken& token : core_specials::build_tag_tokens(*parsed, L, classifier)) {
            tokens.push_back(token);
        }
        std::vector<Link> links = TwineCorePlugin::extract_links(body, B);
        for (const Link& link : links) {
            // Links carry file positions: with the header at 50, a link at 70 gets the token
            // offset 20.
            tokens.push_back({link.span.start - L, link.span.length(), SemanticTokenType::Link, std::nullopt});
        }

        Passage passage;
        passage.name = std::move(parsed->name);
        passage.tags = std::move(parsed->tags);
        // Block spans are absolute like the links (the passage's base is 0).
        passage.blocks = core_specials::raw_body_blocks(body, B);
        passage.links = std::move(links);
        passage.set_special_def(def);
        passage.span = {L, E};
        passage.base_offset = 0;

        // Reads the name, so it must come before the passage is moved away.
        result.token_groups.push_back({passage.name, std::move(tokens), L});
        result.passages.push_back(std::move(passage));
    }
    // Set even when no header was found: such text gives an empty result, not a failure.
    result.success = true;
    return result;
}

Passage parse_single_passage(const plugin::FormatPlugin& classifier, std::string_view name,
                             const plugin::TagList& tags, std::string_view body) {
    Passage passage;
    passage.name = std::string(name);
    passage.tags = tags;
    passage.blocks = core_specials::raw_body_blocks(body, 0);
    passage.links = TwineCorePlugin::extract_links(body, 0);
    passage.set_special_def(classifier.classify_passage(name, tags));
    // Covers the whole body, whereas parse_twee_file stores the span of the header line alone.
    passage.span = {0, body.size()};
    passage.base_offset = 0;
    return passage;
}

tolm_core::passage::StoryFormat TwineCorePlugin::format() const { return tolm_core::passage::StoryFormat::Core; }

std::string TwineCorePlugin::display_name() const { return "Twine Core"; }

plugin::ParseResult TwineCorePlugin::parse_mut(std::string_view, std::string_view text) {
    return parse_twee_file(*this, text);
}

std::optional<Passage> TwineCorePlugin::parse_passage_mut(std::string_view name, const plugin::TagList& tags,
                                                          std::string_view body, std::string_view) {
    return parse_single_passage(*this, name, tags, body);
}

// Both are empty because the plugin records nothing per file or passage.
void TwineCorePlugin::remove_file_from_registries(std::string_view) {}
void TwineCorePlugin::remove_passage_from_registries(std::string_view) {}

}  // namespace tolm_formats::twine_core
