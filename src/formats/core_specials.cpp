#include "formats/core_specials.hpp"


namespace tolm_formats::core_specials {

using tolm_core::passage::SpecialPassageBehaviorKind;

std::vector<tolm_core::passage::Block> raw_body_blocks(std::string_view text, std::size_t offset) {
    return {tolm_core::passage::TextBlock{std::string(text), {offset, offset + text.size()}}};
}

std::vector<plugin::FormatToken> build_tag_tokens(const header::TweeHeader& header, std::size_t base,
                                                  const plugin::FormatPlugin& plugin) {
    std::vector<plugin::FormatToken> tokens;
    if (header.tags.empty()) return tokens;
    const std::size_t bracket = header.text_without_metadata.find('[');
    const std::size_t rel_name = header.name_offset - base;
    const std::size_t p =
        rel_name + (bracket == std::string::npos ? header.raw_name.size() : bracket);
    std::size_t start = p + 1;
    for (const std::string& tag : header.tags) {
        tokens.push_back({start, tag.size(), plugin::SemanticTokenType::Tag, plugin.classify_tag(tag)});
        start += tag.size() + 1;
    }
    return tokens;
}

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
