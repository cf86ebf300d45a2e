#pragma once
// The Snowman story format. Until its own parser lands it splits files like the
// core plugin and classifies passages with Snowman's tables.
#include <string>
#include <string_view>
#include <vector>

#include "formats/plugin/format_plugin.hpp"

namespace tolm_formats::snowman {

class SnowmanPlugin final : public plugin::FormatPluginMut {
public:
    tolm_core::passage::StoryFormat format() const override;
    std::string display_name() const override;
    std::vector<tolm_core::passage::SpecialPassageDef> special_passages() const override;
    std::vector<tolm_core::passage::SpecialPassageDef> tag_matched_special_passages() const override;

    plugin::ParseResult parse_mut(std::string_view uri, std::string_view text) override;
    tolm_core::passage::Passage parse_passage_mut(std::string_view name, const plugin::TagList& tags,
                                                  std::string_view body, std::string_view uri) override;
    void remove_file_from_registries(std::string_view) override {}
    void remove_passage_from_registries(std::string_view) override {}
};

}  // namespace tolm_formats::snowman
