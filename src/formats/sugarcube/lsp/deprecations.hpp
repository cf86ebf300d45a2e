#pragma once
// Which deprecations hold for the story's version of SugarCube: each applies
// from the version of the format that made it, and a story that names no
// version counts them all.
#include <optional>
#include <string_view>

#include "core/workspace/story_metadata.hpp"
#include "formats/plugin/parse_result.hpp"
#include "formats/sugarcube/macros/records.hpp"

namespace tolm_formats::sugarcube::lsp {

// Whether the built-in macro is deprecated for a story on `version` of
// SugarCube (none: a story that names no version).
bool deprecated_for(const macros::BuiltinMacro& macro, std::optional<tolm_core::workspace::FormatVersion> version);

// The description of the built-in macro that fits a story on `version` of
// SugarCube: a macro deprecated only from a later version is described as
// the story's version runs it.
std::string_view description_for(const macros::BuiltinMacro& macro,
                                 std::optional<tolm_core::workspace::FormatVersion> version);

// Whether the story's version of SugarCube defines the built-in macro.
// SugarCube 2.37.0
// added <<do>>, <<redo>> and <<silent>> and dropped <<click>>, <<display>>,
// <<remember>>, <<forget>>, <<setplaylist>> and <<stopallaudio>>; a story
// that names no version runs the newest.
bool defined_for(const macros::BuiltinMacro& macro, std::optional<tolm_core::workspace::FormatVersion> version);

// Whether the story's version of SugarCube makes a widget declared
// `<<widget "name" container>>` a container, which takes a closing tag:
// from 2.36.0 on; a story that names no version runs the newest.
bool has_container_widgets(std::optional<tolm_core::workspace::FormatVersion> version);

// Whether a deprecation of the built-in macro named `name` holds for a story
// on `version` of SugarCube; true for a name the catalogue does not hold.
bool deprecation_holds(std::string_view name, std::optional<tolm_core::workspace::FormatVersion> version);

// Whether the plugin diagnostic `d`, whose range covers `covered` of the
// text, holds for a story on `version` of SugarCube. Only the deprecation
// hints ("sc-deprecated", whose range is the macro's name) depend on it.
bool holds_for_version(const plugin::FormatDiagnostic& d, std::string_view covered,
                       std::optional<tolm_core::workspace::FormatVersion> version);

}  // namespace tolm_formats::sugarcube::lsp
