/*
 * Shifts recorded accesses from passage bodies to their files, using the body start stored under
 * the access's file and passage. The lookup feeds the conversion, and the conversion feeds the
 * usage record handed out. Where no body position is stored, the span is left out and the line
 * stays relative to the body.
 */
#pragma once
// Turns body-relative positions of recorded accesses into file positions.
#include <optional>

#include "formats/sugarcube/registries/variable_tree.hpp"

namespace tolm_formats::sugarcube::registries::variable_tree {

struct ConvertedPosition {
    std::optional<Span> span;  // file span; none when the body position is unknown
    std::uint32_t line = 0;    // file line, or the body line when unknown
};

inline const PassagePosition* find_position(const VariableTree& tree, const PassagePositionMap& positions,
                                            TextId file, TextId passage) {
    // The map compares keys through views, so the lookup builds no PassageKey.
    auto it = positions.find(PassageKeyView{tree.text(file), tree.text(passage)});
    return it == positions.end() ? nullptr : &it->second;
}

inline ConvertedPosition convert_access(const VariableTree& tree, const PassagePositionMap& positions,
                                        const VarAccess& access) {
    if (const PassagePosition* p = find_position(tree, positions, access.file, access.passage)) {
        return {Span{p->body_start + access.span.start, p->body_start + access.span.end}, p->body_line + access.line};
    }
    return {std::nullopt, access.line};
}

inline types::VariableUsageLocation usage_location(const VariableTree& tree, const PassagePositionMap& positions,
                                                   const VarAccess& access) {
    const ConvertedPosition pos = convert_access(tree, positions, access);
    types::VariableUsageLocation loc;
    loc.passage_name = tree.text(access.passage);
    loc.file_uri = tree.text(access.file);
    loc.is_write = is_write_kind(access.kind);
    loc.line = pos.line;
    loc.span = pos.span;
    return loc;
}

}  // namespace tolm_formats::sugarcube::registries::variable_tree
