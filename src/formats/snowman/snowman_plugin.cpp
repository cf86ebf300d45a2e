#include "formats/snowman/snowman_plugin.hpp"

#include "formats/format_special_def.hpp"
#include "formats/twine_core.hpp"

namespace tolm_formats::snowman {

using tolm_core::passage::SpecialPassageBehavior;
using tolm_core::passage::SpecialPassageDef;
using Kind = tolm_core::passage::SpecialPassageBehaviorKind;

tolm_core::passage::StoryFormat SnowmanPlugin::format() const { return tolm_core::passage::StoryFormat::Snowman; }

std::string SnowmanPlugin::display_name() const { return "Snowman 2"; }

std::vector<SpecialPassageDef> SnowmanPlugin::special_passages() const {
    return {
        format_special_def("Script", SpecialPassageBehavior::make_custom("SnowmanScript"), 0, false, true, false),
        format_special_def("Style", SpecialPassageBehavior::make_custom("SnowmanStyle"), std::nullopt, false, false, false),
        format_special_def("PassageHeader", SpecialPassageBehavior::of(Kind::Chrome), 90, false, false, false),
        format_special_def("PassageFooter", SpecialPassageBehavior::of(Kind::Chrome), 110, false, false, false),
    };
}

std::vector<SpecialPassageDef> SnowmanPlugin::tag_matched_special_passages() const {
    return {
        format_special_def("header", SpecialPassageBehavior::of(Kind::Chrome), 90, true, false, false),
        format_special_def("footer", SpecialPassageBehavior::of(Kind::Chrome), 110, true, false, false),
    };
}

plugin::ParseResult SnowmanPlugin::parse_mut(std::string_view, std::string_view text) {
    return twine_core::parse_twee_file(*this, text);
}

tolm_core::passage::Passage SnowmanPlugin::parse_passage_mut(std::string_view name, const plugin::TagList& tags,
                                                  std::string_view body, std::string_view) {
    return twine_core::parse_single_passage(*this, name, tags, body);
}

}  // namespace tolm_formats::snowman
