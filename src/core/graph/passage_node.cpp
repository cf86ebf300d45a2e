#include "core/graph/passage_node.hpp"

namespace tolm_core::graph {

using passage::PassageCategory;
using passage::SpecialPassageBehaviorKind;
using passage::SpecialPassageLayer;

// The file stays empty, which recheck_broken_links reads as a missing target.
PassageNode placeholder_node(std::string name) {
    PassageNode node;
    node.name = std::move(name);
    node.is_placeholder = true;
    return node;
}

namespace {

// For the core layer a tag match outranks metadata, so a metadata definition matched by tag yields
// CoreByTag.
PassageCategory category_of(const passage::SpecialPassageDef& def) {
    const bool metadata = def.behavior.is(SpecialPassageBehaviorKind::Metadata);
    switch (def.layer) {
        case SpecialPassageLayer::TwineCore:
            if (def.matched_by_tag) return PassageCategory::CoreByTag;
            return metadata ? PassageCategory::CoreMetadata : PassageCategory::CoreByName;
        case SpecialPassageLayer::LegacyCore:
            return def.matched_by_tag ? PassageCategory::CoreByTag : PassageCategory::LegacyByName;
        case SpecialPassageLayer::Format:
            return def.matched_by_tag ? PassageCategory::FormatByTag : PassageCategory::FormatByName;
        // User definitions share the by-name category even when matched by tag.
        case SpecialPassageLayer::UserDefined:
            return PassageCategory::FormatByName;
    }
    return PassageCategory::Ordinary;
}

}  // namespace

PassageNode node_from_passage(const passage::Passage& p, std::string_view file) {
    PassageNode node;
    node.name = p.name;
    node.file = std::string(file);
    node.is_special = p.is_special;
    node.is_placeholder = false;
    if (p.special_def) {
        node.behavior = p.special_def->behavior;
        node.layer = p.special_def->layer;
        node.is_metadata = p.special_def->behavior.is(SpecialPassageBehaviorKind::Metadata);
        node.category = category_of(*p.special_def);
    } else {
        node.category = PassageCategory::Ordinary;
        // Without a definition, these two names still count as metadata, which keeps them out of
        // the unreachable report.
        node.is_metadata = p.name == "StoryTitle" || p.name == "StoryData";
    }
    return node;
}

}  // namespace tolm_core::graph
