// Default special-passage operations of FormatPlugin: the Twine core table,
// the legacy table and the plugin's own two tables, searched in a fixed order.
#include "formats/plugin/format_plugin.hpp"

namespace tolm_formats::plugin {

namespace {

using tolm_core::passage::SpecialPassageBehaviorKind;
using tolm_core::passage::SpecialPassageLayer;

bool is_core_layer(const SpecialPassageDef& def) {
    return def.layer == SpecialPassageLayer::TwineCore || def.layer == SpecialPassageLayer::LegacyCore;
}

// A copy of a tag-matched definition, named after the passage it matched.
SpecialPassageDef renamed(const SpecialPassageDef& def, std::string_view passage_name) {
    SpecialPassageDef copy = def;
    copy.name = std::string(passage_name);
    return copy;
}

// First definition matched through one of the tags (tags outer, definitions
// inner) whose layer passes `layer_ok`. Tags are compared exactly, as Twine
// and the story formats compare them: "Script" is an author's own tag.
template <typename LayerOk>
const SpecialPassageDef* find_by_tag(const std::vector<SpecialPassageDef>& defs, const TagList& tags,
                                     LayerOk layer_ok) {
    for (const std::string& tag : tags) {
        for (const SpecialPassageDef& def : defs) {
            if (def.matched_by_tag && layer_ok(def) && def.name == tag) return &def;
        }
    }
    return nullptr;
}

bool any_tag_matched(const std::vector<SpecialPassageDef>& defs, std::string_view tag, bool require_flag) {
    for (const SpecialPassageDef& def : defs) {
        if ((def.matched_by_tag || !require_flag) && def.name == tag) return true;
    }
    return false;
}

}  // namespace

std::vector<SpecialPassageDef> FormatPlugin::all_name_matched_passages() const {
    std::vector<SpecialPassageDef> defs = tolm_core::passage::twine_core_special_passages();
    for (auto& def : tolm_core::passage::legacy_core_special_passages()) defs.push_back(std::move(def));
    for (auto& def : special_passages()) defs.push_back(std::move(def));
    return defs;
}

std::vector<SpecialPassageDef> FormatPlugin::all_special_passages() const {
    std::vector<SpecialPassageDef> defs = all_name_matched_passages();
    for (auto& def : tag_matched_special_passages()) defs.push_back(std::move(def));
    return defs;
}

bool FormatPlugin::is_special_passage(std::string_view name) const {
    for (const SpecialPassageDef& def : all_name_matched_passages()) {
        if (def.name == name) return true;
    }
    return false;
}

std::optional<SpecialPassageDef> FormatPlugin::classify_passage(std::string_view name, const TagList& tags) const {
    return classify_passage_category(name, tags).first;
}

std::pair<std::optional<SpecialPassageDef>, PassageCategory> FormatPlugin::classify_passage_category(
    std::string_view name, const TagList& tags) const {
    const std::vector<SpecialPassageDef> defs = all_special_passages();

    // 1. Twine core or legacy definition matched by name.
    for (const SpecialPassageDef& def : defs) {
        if (!def.matched_by_tag && is_core_layer(def) && def.name == name) {
            PassageCategory category = PassageCategory::CoreByName;
            if (def.behavior.is(SpecialPassageBehaviorKind::Metadata)) {
                category = PassageCategory::CoreMetadata;
            } else if (def.layer == SpecialPassageLayer::LegacyCore) {
                category = PassageCategory::LegacyByName;
            }
            return {def, category};
        }
    }
    // 2. Core or legacy definition matched through a tag.
    if (const SpecialPassageDef* def = find_by_tag(defs, tags, is_core_layer)) {
        return {renamed(*def, name), PassageCategory::CoreByTag};
    }
    // 3. Format definition matched through a tag.
    const auto is_format_layer = [](const SpecialPassageDef& d) { return d.layer == SpecialPassageLayer::Format; };
    if (const SpecialPassageDef* def = find_by_tag(defs, tags, is_format_layer)) {
        return {renamed(*def, name), PassageCategory::FormatByTag};
    }
    // 4. Format definition matched by name.
    for (const SpecialPassageDef& def : defs) {
        if (!def.matched_by_tag && def.layer == SpecialPassageLayer::Format && def.name == name) {
            return {def, PassageCategory::FormatByName};
        }
    }
    return {std::nullopt, PassageCategory::Ordinary};
}

std::optional<SemanticTokenModifier> FormatPlugin::classify_tag(std::string_view tag) const {
    if (any_tag_matched(tolm_core::passage::twine_core_special_passages(), tag, true)) {
        return SemanticTokenModifier::Static;
    }
    if (any_tag_matched(tolm_core::passage::legacy_core_special_passages(), tag, true)) {
        return SemanticTokenModifier::Static;
    }
    // The plugin's tag table is trusted without consulting the flag.
    if (any_tag_matched(tag_matched_special_passages(), tag, false)) return SemanticTokenModifier::Async;
    return std::nullopt;
}

NameSet FormatPlugin::special_passage_seed_variables(const Workspace& workspace) const {
    NameSet seeds;
    for (const auto& [name, variable] : build_state_variable_registry(workspace)) {
        if (variable.initialized_at_start) seeds.insert(name);
    }
    return seeds;
}

}  // namespace tolm_formats::plugin
