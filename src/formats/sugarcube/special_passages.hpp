#pragma once
// SugarCube's special passages: 13 matched by name, 2 matched by tag.
#include <vector>

#include "core/passage.hpp"

namespace tolm_formats::sugarcube::special_passages {

// StoryInit first, StoryInterface last; a new list on every call.
std::vector<tolm_core::passage::SpecialPassageDef> name_matched_special_passages();
// init, then widget; a new list on every call.
std::vector<tolm_core::passage::SpecialPassageDef> tag_matched_special_passages();

}  // namespace tolm_formats::sugarcube::special_passages
