/*
 * Gives story formats one way to fill in a special-passage definition, with the layer already set.
 */
#pragma once
// Builds a special-passage definition of a story format (layer Format, no scaffold).
#include <cstdint>
#include <optional>
#include <string>

#include "core/passage.hpp"

namespace tolm_formats {

// The layer is fixed here and is not a parameter, so callers cannot pick another. Name and
// behaviour are taken by value and moved in. The three flags are adjacent bools: swapping two
// still compiles, so check their order at each call.
inline tolm_core::passage::SpecialPassageDef format_special_def(std::string name,
                                                                tolm_core::passage::SpecialPassageBehavior behavior,
                                                                std::optional<std::int32_t> run_order,
                                                                bool matched_by_tag, bool contributes_variables,
                                                                bool participates_in_graph) {
    tolm_core::passage::SpecialPassageDef def;
    def.name = std::move(name);
    def.behavior = std::move(behavior);
    def.run_order = run_order;
    def.matched_by_tag = matched_by_tag;
    def.contributes_variables = contributes_variables;
    def.participates_in_graph = participates_in_graph;
    def.layer = tolm_core::passage::SpecialPassageLayer::Format;
    return def;
}

}  // namespace tolm_formats
