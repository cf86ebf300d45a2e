#pragma once
// The SugarCube story format: its own parse pipeline, registry and graph
// answers behind the format-plugin interface.
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "formats/plugin/format_plugin.hpp"
#include "formats/sugarcube/registries/sugarcube_registry.hpp"

namespace tolm_formats::sugarcube {

class SugarCubePlugin final : public plugin::FormatPluginMut {
public:
    explicit SugarCubePlugin(registries::SugarCubeRegistry registry = {});

    tolm_core::passage::StoryFormat format() const override;
    std::string display_name() const override;
    std::vector<tolm_core::passage::SpecialPassageDef> special_passages() const override;
    std::vector<tolm_core::passage::SpecialPassageDef> tag_matched_special_passages() const override;

    plugin::ParseResult parse_mut(std::string_view uri, std::string_view text) override;
    std::optional<plugin::ParseResult> parse_script_file_mut(std::string_view uri, std::string_view text) override;
    tolm_core::passage::Passage parse_passage_mut(std::string_view name, const plugin::TagList& tags,
                                                  std::string_view body, std::string_view uri) override;
    std::optional<plugin::EdgeType> classify_edge(const tolm_core::passage::Passage& passage,
                                                  std::optional<std::string_view> display_text,
                                                  std::string_view target) const override;
    types::VarStringMap build_var_string_map(const plugin::Workspace& workspace) const override;
    std::vector<types::ResolvedNavLink> resolve_dynamic_navigation_links(
        const tolm_core::passage::Passage& passage, const types::VarStringMap& var_strings) const override;

    void remove_file_from_registries(std::string_view uri) override;
    void remove_passage_from_registries(std::string_view name) override;

    const registries::SugarCubeRegistry& registry() const { return registry_; }

private:
    registries::SugarCubeRegistry registry_;
};

}  // namespace tolm_formats::sugarcube
