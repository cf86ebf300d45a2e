#pragma once
// Definition sites and resolved navigation reported by plugins.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/graph/edge_type.hpp"

namespace tolm_formats::types {

// A user function definition.
struct FunctionDefInfo {
    std::string name;
    std::string passage;
    std::string file;
    std::optional<std::uint32_t> param_count;
    std::size_t offset = 0;
    bool operator==(const FunctionDefInfo&) const = default;
};

// A user template definition.
struct TemplateDefInfo {
    std::string name;
    std::string passage;
    std::string file;
    std::size_t offset = 0;
    bool operator==(const TemplateDefInfo&) const = default;
};

// A navigation link whose target came from a variable's string value.
struct ResolvedNavLink {
    std::string target;
    std::string label;  // "via {}" with the variable's name
    std::optional<tolm_core::graph::EdgeType> edge_type;
    bool operator==(const ResolvedNavLink&) const = default;
};

// What the story's assignments give one variable: the string literals, in
// assignment order (a value computed while the story runs names no passage
// the story can tell and is left out).
struct VarTexts {
    std::vector<std::string> texts;
    bool operator==(const VarTexts&) const = default;
};

// Variable name (as written, sigil included) to what it is given.
using VarStringMap = std::map<std::string, VarTexts>;

}  // namespace tolm_formats::types
