/*
 * Builds the two tables that describe SugarCube's special passages: how each behaves, where it
 * stands in the run order, and whether it contributes variables and takes part in the graph. One
 * table is matched by passage name, the other by tag, and each row goes through the same helper,
 * which puts it in the Format layer. Nothing is shared between calls.
 */
#include "formats/sugarcube/special_passages.hpp"

namespace tolm_formats::sugarcube::special_passages {

using tolm_core::passage::Scaffold;
using tolm_core::passage::SpecialPassageBehavior;
using tolm_core::passage::SpecialPassageDef;
using tolm_core::passage::SpecialPassageLayer;
using Kind = tolm_core::passage::SpecialPassageBehaviorKind;

namespace {

// The three flags are positional, and swapping two of them still compiles. The StoryInit row's "0,
// false, true, false" reads: runs at 0, matched by name, contributes variables, stays out of the
// graph.
SpecialPassageDef def(const char* name, SpecialPassageBehavior behavior, std::optional<std::int32_t> run_order,
                      bool by_tag, bool contributes, bool in_graph) {
    SpecialPassageDef d;
    d.name = name;
    d.behavior = std::move(behavior);
    d.run_order = run_order;
    d.matched_by_tag = by_tag;
    d.contributes_variables = contributes;
    d.participates_in_graph = in_graph;
    d.layer = SpecialPassageLayer::Format;
    return d;
}

SpecialPassageBehavior of(Kind kind) { return SpecialPassageBehavior::of(kind); }

}  // namespace

std::vector<SpecialPassageDef> name_matched_special_passages() {
    std::vector<SpecialPassageDef> defs{
        def("StoryInit", of(Kind::Startup), 0, false, true, false),
        def("PassageReady", of(Kind::PassageReady), 50, false, true, true),
        def("PassageDone", SpecialPassageBehavior::make_custom("PassageDone"), 200, false, true, true),
        def("PassageHeader", of(Kind::ChromeInterceptor), 90, false, true, true),
        def("PassageFooter", of(Kind::ChromeInterceptor), 110, false, true, true),
        def("StoryCaption", of(Kind::Chrome), 100, false, false, true),
        def("StoryMenu", of(Kind::Chrome), 101, false, false, true),
        def("StoryBanner", of(Kind::Chrome), 102, false, false, true),
        def("StorySubtitle", of(Kind::Chrome), 103, false, false, false),
        def("StoryAuthor", of(Kind::Chrome), 104, false, false, false),
        def("StoryDisplayTitle", of(Kind::Chrome), 105, false, false, false),
        def("StoryShare", of(Kind::Chrome), 106, false, false, false),
        def("StoryInterface", of(Kind::StructureTemplate), 107, false, false, true),
    };
    // Relies on StoryInit being the first row: another row put ahead of it would receive the
    // scaffold instead.
    defs[0].scaffold = Scaffold{"_format_special_passages.twee", "StoryInit", ""};
    return defs;
}

// The init row equals StoryInit's except that it is matched by tag and has no scaffold. widget has
// no run order at all, which nullopt keeps apart from order 0.
std::vector<SpecialPassageDef> tag_matched_special_passages() {
    return {
        def("init", of(Kind::Startup), 0, true, true, false),
        def("widget", SpecialPassageBehavior::make_custom("Widget"), std::nullopt, true, false, false),
    };
}

}  // namespace tolm_formats::sugarcube::special_passages
