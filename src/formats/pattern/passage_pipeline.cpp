/*
 * Turns a file's text into a ParseResult, one passage at a time. parse_file_by_lines takes each
 * slice from the splitter, classifies it, builds its record and its header and tag tokens, and
 * then either keeps the body raw or lets the format's callback fill in the rest. ResultBuilder
 * gathers the pieces and is emptied once by finish. Passage spans are file positions, while header
 * tokens and body offsets count from the header line start, which is stored as each group's base.
 */
#include "formats/pattern/passage_pipeline.hpp"

#include <algorithm>

#include "formats/core_specials.hpp"

namespace tolm_formats::pattern {

using tolm_core::passage::Passage;
using tolm_core::passage::SpecialPassageDef;
using tolm_core::passage::SpecialPassageLayer;
using plugin::FormatToken;
using plugin::SemanticTokenModifier;
using plugin::SemanticTokenType;

Passage make_passage(const header::TweeHeader& header, const std::optional<SpecialPassageDef>& def,
                     tolm_core::ByteRange span) {
    Passage passage;
    passage.name = header.name;
    passage.tags = header.tags;
    passage.set_special_def(def);
    passage.span = span;
    passage.base_offset = 0;
    return passage;
}

bool is_raw_passage(const Passage& passage) {
    return passage.is_script_passage() || passage.is_stylesheet_passage();
}

std::optional<SemanticTokenModifier> special_layer_modifier(const std::optional<SpecialPassageDef>& def) {
    if (!def) return std::nullopt;
    // There is no default case: a layer not named here reaches the final return and gets no
    // modifier.
    switch (def->layer) {
        case SpecialPassageLayer::TwineCore:
        case SpecialPassageLayer::LegacyCore: return SemanticTokenModifier::Static;
        case SpecialPassageLayer::Format: return SemanticTokenModifier::Async;
        case SpecialPassageLayer::UserDefined: return SemanticTokenModifier::Modification;
    }
    return std::nullopt;
}

// A definition alone does not colour the header: with special false, the modifier is dropped even
// if def is set. Both offsets in the name token share one base, so their difference counts from
// the line start: for ":: Hall" at 100, name_offset is 103 and the token starts at 3. name_length
// counts the name as written, so escaping backslashes are covered too.
std::vector<FormatToken> header_tokens(const header::TweeHeader& header, bool special,
                                       const std::optional<SpecialPassageDef>& def) {
    const std::optional<SemanticTokenModifier> modifier = special ? special_layer_modifier(def) : std::nullopt;
    return {
        FormatToken{0, 2, special ? SemanticTokenType::SpecialPassageHeader : SemanticTokenType::PassageHeader,
                    modifier},
        FormatToken{header.name_offset - header.line_offset, header.name_length,
                    special ? SemanticTokenType::SpecialPassage : SemanticTokenType::PassageName, modifier},
    };
}

// One error in any passage clears the flag for the whole file, and no later passage sets it again.
// The passage is moved last because both groups still copy its name.
void ResultBuilder::add(Passage passage, std::vector<FormatToken> tokens,
                        std::vector<plugin::FormatDiagnostic> diagnostics, std::size_t base,
                        bool always_diagnostic_group) {
    for (const auto& d : diagnostics) {
        if (d.severity == static_cast<std::uint8_t>(plugin::FormatDiagnosticSeverity::Error)) result_.success = false;
    }
    result_.token_groups.push_back({passage.name, std::move(tokens), base});
    if (always_diagnostic_group || !diagnostics.empty()) {
        result_.diagnostic_groups.push_back({passage.name, std::move(diagnostics), base});
    }
    result_.passages.push_back(std::move(passage));
}

// Callable only on an rvalue, since it moves the result out and leaves the builder spent.
plugin::ParseResult ResultBuilder::finish() && { return std::move(result_); }

plugin::ParseResult parse_file_by_lines(const plugin::FormatPlugin& plugin, std::string_view text,
                                        const StoryPassageParser& parse_story, bool always_diagnostic_group) {
    ResultBuilder builder;
    for (const PassageSlice& slice : split_passages_by_lines(text)) {
        const std::optional<SpecialPassageDef> def = plugin.classify_passage(slice.header.name, slice.header.tags);
        Passage passage = make_passage(slice.header, def, {slice.header_start, slice.body_end});
        const std::string_view body = text.substr(slice.body_start, slice.body_end - slice.body_start);
        // Converts file positions to header-relative ones: with ":: Hall" and its line feed at
        // 100, the body starts at 108 and the offset is 8.
        const std::size_t body_offset = slice.body_start - slice.header_start;
        std::vector<plugin::FormatDiagnostic> diagnostics;
        std::vector<FormatToken> tokens;
        // Appends to tokens, so it must run after header_tokens has been assigned to them; the
        // assignment would discard earlier entries.
        const auto append_tags = [&] {
            for (const FormatToken& t : core_specials::build_tag_tokens(slice.header, slice.header_start, plugin)) {
                tokens.push_back(t);
            }
        };
        if (is_raw_passage(passage)) {
            tokens = header_tokens(slice.header, true, def);
            append_tags();
            passage.blocks = core_specials::raw_body_blocks(body, body_offset);
        } else {
            const bool special = core_specials::classify_core_special(passage.tags, def) !=
                                 core_specials::CoreSpecialKind::Ordinary;
            tokens = header_tokens(slice.header, special, def);
            append_tags();
            // The work record only refers to these locals. The callback must finish with it before
            // returning, because the passage, tokens and diagnostics are moved into the builder
            // right after.
            StoryPassageWork work{slice, body, body_offset, passage, tokens, diagnostics};
            parse_story(work);
        }
        builder.add(std::move(passage), std::move(tokens), std::move(diagnostics), slice.header_start,
                    always_diagnostic_group);
    }
    return std::move(builder).finish();
}

}  // namespace tolm_formats::pattern
