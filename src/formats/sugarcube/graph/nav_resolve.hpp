#pragma once
// Navigation through story variables: which passage names were stored by
// top-level set macros, and which navigation macros lead to such a name.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/passage.hpp"
#include "core/workspace/workspace.hpp"
#include "formats/sugarcube/registries/custom_macros.hpp"
#include "formats/types/definitions.hpp"

namespace tolm_formats::sugarcube::graph::nav_resolve {

// Variable text (sigil included) to the string literals assigned to it by
// top-level set macros, in workspace, passage and block order.
types::VarStringMap build_var_string_map_impl(const tolm_core::workspace::Workspace& workspace);

// The variable and the quoted text of a set argument such as `$dest to "Hall"`.
std::optional<std::pair<std::string, std::string>> extract_set_string_literal(std::string_view args);

// Links of include, button, goto and link macros whose whole argument is a
// story variable found in the map; labelled "via " and the argument.
std::vector<types::ResolvedNavLink> resolve_dynamic_navigation_links_impl(const tolm_core::passage::Passage& passage,
                                                                          const types::VarStringMap& map);

// The passages that the bodies of the widgets `passage` calls lead to, and
// those of the widgets called inside them, each target once, labelled "via "
// and the widget's call («via <<name>>»).
std::vector<types::ResolvedNavLink> widget_navigation_links(const tolm_core::passage::Passage& passage,
                                                            const registries::CustomMacroRegistry& macros);

}  // namespace tolm_formats::sugarcube::graph::nav_resolve
