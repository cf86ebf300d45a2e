/*
 * Builds in-memory Passage records for tests, with no story text to parse. passage() and
 * special_passage() return new values, while link(), write() and read() append to a passage the
 * caller holds and return the same reference, so calls can be nested and entries are stored in
 * call order.
 */
#pragma once
// Small builders of passage records for graph and analysis tests.
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/passage.hpp"

namespace tolm_test {

using namespace tolm_core::passage;

inline Passage passage(std::string name, std::initializer_list<std::string> links = {}) {
    Passage p;
    p.name = std::move(name);
    for (const auto& target : links) p.links.push_back(Link{target, std::nullopt, {}, std::nullopt});
    return p;
}

inline Passage& link(Passage& p, std::string target, std::optional<std::string> text = std::nullopt,
                     std::optional<tolm_core::graph::EdgeType> hint = std::nullopt) {
    // Since p is a non-const reference, a temporary straight from passage() won't bind; it needs a
    // named variable first.
    p.links.push_back(Link{std::move(target), std::move(text), {}, hint});
    return p;
}

inline SpecialPassageDef special(SpecialPassageBehavior behavior, SpecialPassageLayer layer = SpecialPassageLayer::Format,
                                 bool by_tag = false, bool contributes = false) {
    SpecialPassageDef def;
    def.name = "def";
    def.behavior = std::move(behavior);
    def.layer = layer;
    def.matched_by_tag = by_tag;
    def.contributes_variables = contributes;
    return def;
}

inline Passage special_passage(std::string name, SpecialPassageBehaviorKind kind,
                               std::initializer_list<std::string> links = {}) {
    Passage p = passage(std::move(name), links);
    // Only the kind varies here: the layer stays Format, both flags stay false, and the
    // definition's name is "def" whatever the passage is called.
    p.set_special_def(special(SpecialPassageBehavior::of(kind)));
    return p;
}

inline Passage& write(Passage& p, std::string var, bool temporary = false) {
    // The third value separates a write from a read, which passes false there.
    p.var_ops.push_back(VarOp{std::move(var), {}, true, temporary, {}});
    return p;
}

inline Passage& read(Passage& p, std::string var) {
    p.var_ops.push_back(VarOp{std::move(var), {}, false, false, {}});
    return p;
}

}  // namespace tolm_test
