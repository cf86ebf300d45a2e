#pragma once
// Navigation the passages' own links do not show: which passage names set
// macros store in story variables and which navigation macros lead to such a
// name, what widget calls lead to, and what <<display>> includes.
#include <functional>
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
// set macros at any depth, in workspace, passage and source order, and
// whether some set gives it a computed value; a variable given no literal
// is left out.
types::VarStringMap build_var_string_map_impl(const tolm_core::workspace::Workspace& workspace);
// The same for one document; the workspace's map joins these in walking order.
void add_document_var_strings(const tolm_core::document::Document& document, types::VarStringMap& map);

// One value a set macro gives a variable.
struct SetValue {
    std::string variable;             // as written, sigil included: `$dest`, `$room.exit`
    std::optional<std::string> text;  // the value of a whole string literal; none when computed
    // Where that literal is written in the arguments, its quotes included.
    tolm_core::ByteRange literal;
    bool operator==(const SetValue&) const = default;
};

// The values a set macro's arguments (`$dest to "Hall"`, `$a = 'X', $b to
// $a + 1`) give to story and temporary variables, in source order, read as
// the JavaScript they are: a value that is one whole string literal gives
// its decoded text, a conditional expression (`_g ? 'A' : 'B'`) each value
// of its two results; any other (a concatenation, a call, a template
// literal, another variable, a compound assignment, ++ or --) is computed
// while the story runs.
std::vector<SetValue> extract_set_values(std::string_view args);

// The story variables (as written, sigil included) through which the
// passage's links lead, each with the kind of its link, in the order
// `resolve_dynamic_navigation_links_impl` reads them: of include, button,
// goto and link macros at the top of the body whose whole argument is a
// variable `given` answers for (one the story gives a text), then of every
// other link, outside those macros, whose target is a story variable.
struct LinkVariable {
    std::string_view variable;
    tolm_core::graph::EdgeType type;
};
std::vector<LinkVariable> link_variables(const tolm_core::passage::Passage& passage,
                                         const std::function<bool(std::string_view)>& given);

// Links through story variables found in the map, one per text value
// (the computed values give none), labelled "via " and the variable: of include, button, goto and link
// macros at the top of the body whose whole argument is the variable, and of
// every other link whose target is a story variable (macro bodies
// included), typed as the link is.
std::vector<types::ResolvedNavLink> resolve_dynamic_navigation_links_impl(const tolm_core::passage::Passage& passage,
                                                                          const types::VarStringMap& map);

// Whether <<display>> includes its passage: SugarCube 2.36 and before keep it
// as the old name of <<include>>; later versions, or an unknown one, do not.
bool display_includes(std::optional<tolm_core::workspace::FormatVersion> version);
// The passages the passage's <<display>> calls name, at any depth, as
// include links labelled «via <<display>>».
std::vector<types::ResolvedNavLink> display_links(const tolm_core::passage::Passage& passage);

// The passages that the bodies of the widgets `passage` calls lead to, and
// those of the widgets called inside them, each target once, labelled "via "
// and the widget's call («via <<name>>»).
std::vector<types::ResolvedNavLink> widget_navigation_links(const tolm_core::passage::Passage& passage,
                                                            const registries::CustomMacroRegistry& macros);

}  // namespace tolm_formats::sugarcube::graph::nav_resolve
