/*
 * Implements the parsing and the editor texts of the Snowman format. For a whole file, the shared
 * line parser calls back for each story passage, and the callback fills in links, variable
 * operations, blocks, tokens and diagnostics; hints on undefined variables follow once the file is
 * done. A lone passage takes a shorter way, with positions counted from its body and without
 * tokens or diagnostics. Positions come in three kinds, from the file, the body or the header
 * line, and mixing them up shifts the results.
 */
#include "formats/snowman/snowman_plugin.hpp"

#include "formats/core_specials.hpp"
#include "formats/format_special_def.hpp"
#include "formats/pattern/links.hpp"
#include "formats/pattern/passage_pipeline.hpp"
#include "formats/snowman/links.hpp"
#include "formats/snowman/syntax_diagnostics.hpp"

namespace tolm_formats::snowman {

using plugin::FormatToken;
using plugin::SemanticTokenModifier;
using plugin::SemanticTokenType;
using tolm_core::passage::Passage;
using tolm_core::passage::SpecialPassageBehavior;
using tolm_core::passage::SpecialPassageDef;
using Kind = tolm_core::passage::SpecialPassageBehaviorKind;

tolm_core::passage::StoryFormat SnowmanPlugin::format() const { return tolm_core::passage::StoryFormat::Snowman; }

std::string SnowmanPlugin::display_name() const { return "Snowman 2"; }

std::vector<SpecialPassageDef> SnowmanPlugin::special_passages() const {
    return {
        format_special_def("Script", SpecialPassageBehavior::make_custom("SnowmanScript"), 0, false, true, false),
        format_special_def("Style", SpecialPassageBehavior::make_custom("SnowmanStyle"), std::nullopt, false, false, false),
        format_special_def("PassageHeader", SpecialPassageBehavior::of(Kind::Chrome), 90, false, false, false),
        format_special_def("PassageFooter", SpecialPassageBehavior::of(Kind::Chrome), 110, false, false, false),
    };
}

// The tags "header" and "footer" carry the same behavior and the same 90 and 110 as PassageHeader
// and PassageFooter above, so a change to one pair usually concerns the other.
std::vector<SpecialPassageDef> SnowmanPlugin::tag_matched_special_passages() const {
    return {
        format_special_def("header", SpecialPassageBehavior::of(Kind::Chrome), 90, true, false, false),
        format_special_def("footer", SpecialPassageBehavior::of(Kind::Chrome), 110, true, false, false),
    };
}

std::string SnowmanPlugin::format_macro_label(std::string_view name) const {
    return "<%= " + std::string(name) + " %>";
}

std::string SnowmanPlugin::format_macro_signature_label(std::string_view name, std::string_view args) const {
    // Without arguments there are no parentheses: "roll" alone gives "<%= roll %>", with "1, 6" it
    // gives "<%= roll(1, 6) %>".
    if (args.empty()) return format_macro_label(name);
    return "<%= " + std::string(name) + "(" + std::string(args) + ") %>";
}

std::string SnowmanPlugin::build_macro_snippet(std::string_view name, bool has_body) const {
    if (has_body) return "<% " + std::string(name) + " %>\n$2\n<% } %>";
    return format_macro_label(name);
}

std::optional<std::string> SnowmanPlugin::variable_assignment_snippet(std::string_view variable,
                                                                      std::string_view value) const {
    // "$gold" and "5" give "<% s.gold = 5 %>". A name of nothing but "$", or an empty one, has no
    // first other character; substr would throw on that position, so the name is left empty.
    const std::size_t first = variable.find_first_not_of('$');
    const std::string_view bare = first == std::string_view::npos ? std::string_view() : variable.substr(first);
    return "<% s." + std::string(bare) + " = " + std::string(value) + " %>";
}

bool SnowmanPlugin::supports_full_variable_tracking() const { return true; }

namespace {

// The body tokens of a story passage: variables (their spans are those of
// the passage's variable operations), template tags, links. `body_start` is
// the body's file offset, `header_start` the header line's.
void append_body_tokens(const Passage& passage, const std::vector<TemplateSegment>& segments,
                        const LinkReading& links, std::size_t body_start, std::size_t header_start,
                        std::vector<FormatToken>& tokens) {
    // Tokens count from the header line, while these spans are file offsets. With the header at
    // 100 and the body at 120, a variable at 125 gets position 25. Tokens are added group by
    // group, not in text order, and a variable overlaps the tag it stands in.
    for (const auto& op : passage.var_ops) {
        tokens.push_back({op.span.start - header_start, op.span.length(), SemanticTokenType::Variable,
                          op.is_write ? std::optional(SemanticTokenModifier::Definition) : std::nullopt});
    }
    for (const TemplateSegment& s : segments) {
        if (s.kind == TemplateSegmentKind::Text) continue;
        const SemanticTokenType type =
            s.kind == TemplateSegmentKind::Unclosed ? SemanticTokenType::Keyword : SemanticTokenType::Macro;
        tokens.push_back({s.start - header_start, s.end - s.start, type, std::nullopt});
    }
    // Link markups hold body positions, unlike the spans above, so they are shifted by the
    // distance from header to body: a link at 5 in that same body also lands at 25.
    for (const FormatToken& t : pattern::link_markup_tokens(links.markups, body_start - header_start, links.comments)) {
        tokens.push_back(t);
    }
}

}  // namespace

// The body's links are read once, and that reading serves the links, the tokens and the
// diagnostics. Segments and variable operations get the base added at once, while the reading
// stays in body positions.
plugin::ParseResult SnowmanPlugin::parse_mut(std::string_view, std::string_view text) {
    plugin::ParseResult result = pattern::parse_file_by_lines(
        *this, text,
        [](pattern::StoryPassageWork& work) {
            const std::size_t base = work.slice.body_start;
            const std::vector<TemplateSegment> segments = parse_template_segments(work.body, base);
            const LinkReading links = read_links(work.body);
            work.passage.links = links_of(work.body, links, base);
            work.passage.var_ops = extract_vars(work.body, base);
            work.passage.blocks = segment_blocks(segments);
            // Has to come after the variable operations are stored, since the variable tokens are
            // made from them.
            append_body_tokens(work.passage, segments, links, base, work.slice.header_start, work.tokens);
            work.diagnostics = syntax_diagnostics(work.body, work.body_offset, links);
        },
        true);
    // Works on the result of the whole file, so it waits until the last passage is parsed.
    add_undefined_variable_hints(result, text);
    return result;
}

std::optional<Passage> SnowmanPlugin::parse_passage_mut(std::string_view name, const plugin::TagList& tags,
                                                        std::string_view body, std::string_view) {
    Passage passage;
    passage.name = std::string(name);
    passage.tags = tags;
    // The name, tags and special definition are set before is_raw_passage is asked, as it has only
    // the passage to judge by.
    passage.set_special_def(classify_passage(name, tags));
    passage.span = {0, body.size()};
    passage.base_offset = 0;
    // A raw passage gets blocks only; its links and variable operations stay empty.
    if (pattern::is_raw_passage(passage)) {
        passage.blocks = core_specials::raw_body_blocks(body, 0);
        return passage;
    }
    passage.links = extract_links(body, 0);
    passage.var_ops = extract_vars(body, 0);
    passage.blocks = segment_blocks(parse_template_segments(body, 0));
    return passage;
}

}  // namespace tolm_formats::snowman
