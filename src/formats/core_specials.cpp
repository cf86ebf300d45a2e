/*
 * Holds the handling of special passages that does not depend on one story format: keeping a body
 * as raw text, making tokens for header tags and deciding which kind of special a passage is. The
 * functions keep no state. Only the tag tokens consult the format plugin, which classifies each
 * tag.
 */
#include "formats/core_specials.hpp"


namespace tolm_formats::core_specials {

using tolm_core::passage::SpecialPassageBehaviorKind;

// The body becomes a single text block even when it is empty, with no parsing of its content.
std::vector<tolm_core::passage::Block> raw_body_blocks(std::string_view text, std::size_t offset) {
    return {tolm_core::passage::TextBlock{std::string(text), {offset, offset + text.size()}}};
}

std::vector<plugin::FormatToken> build_tag_tokens(const header::TweeHeader& header, std::size_t base,
                                                  const plugin::FormatPlugin& plugin) {
    std::vector<plugin::FormatToken> tokens;
    // Tag spans count from the passage name, tokens from `base`: with base 200, name at 203 and a
    // tag span of 6 to 10, the token starts at 9 with length 4. `base` must not exceed the name's
    // offset, or the unsigned subtraction wraps.
    const std::size_t rel_name = header.name_offset - base;
    // Stops at the shorter of the two lists, so a tag without a span gets no token.
    for (std::size_t i = 0; i < header.tags.size() && i < header.tag_spans.size(); ++i) {
        const auto& span = header.tag_spans[i];
        tokens.push_back({rel_name + span.start, span.length(), plugin::SemanticTokenType::Tag,
                          plugin.classify_tag(header.tags[i])});
    }
    return tokens;
}

// Tags outrank the definition, and among the tags the first that matches decides: "style" before
// "script" gives Stylesheet.
CoreSpecialKind classify_core_special(const std::vector<std::string>& tags,
                                      const std::optional<tolm_core::passage::SpecialPassageDef>& def) {
    for (const std::string& tag : tags) {
        // Special tags are exact: "Script" is an author's own tag.
        if (tag == "script") return CoreSpecialKind::Script;
        if (tag == "style" || tag == "stylesheet") {
            return CoreSpecialKind::Stylesheet;
        }
    }
    if (!def) return CoreSpecialKind::Ordinary;
    switch (def->behavior.kind) {
        case SpecialPassageBehaviorKind::Metadata: return CoreSpecialKind::Metadata;
        case SpecialPassageBehaviorKind::ScriptInjection: return CoreSpecialKind::Script;
        case SpecialPassageBehaviorKind::StyleInjection: return CoreSpecialKind::Stylesheet;
        default: return CoreSpecialKind::Ordinary;
    }
}

}  // namespace tolm_formats::core_specials
