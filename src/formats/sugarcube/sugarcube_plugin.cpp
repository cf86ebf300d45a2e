#include "formats/sugarcube/sugarcube_plugin.hpp"

#include "formats/sugarcube/special_passages.hpp"
#include "formats/twine_core.hpp"

namespace tolm_formats::sugarcube {

SugarCubePlugin::SugarCubePlugin(registries::SugarCubeRegistry registry) : registry_(std::move(registry)) {}

tolm_core::passage::StoryFormat SugarCubePlugin::format() const { return tolm_core::passage::StoryFormat::SugarCube; }

std::string SugarCubePlugin::display_name() const { return "SugarCube 2"; }

std::vector<tolm_core::passage::SpecialPassageDef> SugarCubePlugin::special_passages() const {
    return special_passages::name_matched_special_passages();
}

std::vector<tolm_core::passage::SpecialPassageDef> SugarCubePlugin::tag_matched_special_passages() const {
    return special_passages::tag_matched_special_passages();
}

plugin::ParseResult SugarCubePlugin::parse_mut(std::string_view, std::string_view text) {
    return twine_core::parse_twee_file(*this, text);
}

tolm_core::passage::Passage SugarCubePlugin::parse_passage_mut(std::string_view name, const plugin::TagList& tags,
                                                               std::string_view body, std::string_view) {
    return twine_core::parse_single_passage(*this, name, tags, body);
}

void SugarCubePlugin::remove_file_from_registries(std::string_view uri) { registry_.remove_file(uri); }

void SugarCubePlugin::remove_passage_from_registries(std::string_view name) { registry_.remove_passage(name); }

}  // namespace tolm_formats::sugarcube
