#include "formats/harlowe/harlowe_plugin.hpp"

#include "formats/format_special_def.hpp"
#include "formats/twine_core.hpp"

namespace tolm_formats::harlowe {

using tolm_core::passage::SpecialPassageBehavior;
using tolm_core::passage::SpecialPassageDef;
using Kind = tolm_core::passage::SpecialPassageBehaviorKind;

tolm_core::passage::StoryFormat HarlowePlugin::format() const { return tolm_core::passage::StoryFormat::Harlowe; }

std::string HarlowePlugin::display_name() const { return "Harlowe 3"; }

std::vector<SpecialPassageDef> HarlowePlugin::special_passages() const {
    return {
        format_special_def("PassageHeader", SpecialPassageBehavior::of(Kind::ChromeInterceptor), 91, false, true, true),
        format_special_def("PassageFooter", SpecialPassageBehavior::of(Kind::ChromeInterceptor), 111, false, true, true),
    };
}

std::vector<SpecialPassageDef> HarlowePlugin::tag_matched_special_passages() const {
    return {
        format_special_def("startup", SpecialPassageBehavior::of(Kind::Startup), 0, true, true, false),
        format_special_def("header", SpecialPassageBehavior::of(Kind::ChromeInterceptor), 90, true, true, true),
        format_special_def("footer", SpecialPassageBehavior::of(Kind::ChromeInterceptor), 110, true, true, true),
    };
}

plugin::ParseResult HarlowePlugin::parse_mut(std::string_view, std::string_view text) {
    return twine_core::parse_twee_file(*this, text);
}

tolm_core::passage::Passage HarlowePlugin::parse_passage_mut(std::string_view name, const plugin::TagList& tags,
                                                  std::string_view body, std::string_view) {
    return twine_core::parse_single_passage(*this, name, tags, body);
}

}  // namespace tolm_formats::harlowe
