// The call hierarchy over passages: prepare, incoming and outgoing calls.
#include "server/handlers/call_hierarchy.hpp"

#include <gtest/gtest.h>

#include "navigation_fixture.hpp"

namespace tolm_server::handlers::call_hierarchy {
namespace {

using tolm_test::NavigationStory;

const std::string kUri = "file:///h/story.tw";
const std::string kOther = "file:///h/zz.tw";

class CallHierarchy : public ::testing::Test {
protected:
    NavigationStory story{tolm_core::passage::StoryFormat::Harlowe,
                     {{kUri,
                       ":: Start\n[[Cellar]] and [[Down->Cellar]] [[Attic]] [[Missing]]\n\n"
                       ":: Cellar\n[[Start]]\n\n"
                       ":: Attic [dusty]\n[[Cellar]]\n"},
                      {kOther, ":: Garden\n(link: \"Go\")[[Cellar]]\n"}}};

    static json item(const std::string& name) { return json{{"item", {{"name", name}, {"kind", 2}}}}; }

    // "name: covered text of each range" for every call of a result.
    std::vector<std::string> calls(const json& result, const char* end) {
        std::vector<std::string> out;
        if (result.is_null()) return out;
        for (const auto& call : result) {
            const json& peer = call[end];
            std::string line = peer["name"].get<std::string>() + ":";
            for (const auto& r : call["fromRanges"]) {
                const std::string uri = end == std::string("from") ? peer["uri"].get<std::string>() : kUri;
                line += " " + story.covered(uri, r);
            }
            out.push_back(line);
        }
        return out;
    }
};

TEST_F(CallHierarchy, PrepareNamesAnExistingPassage) {
    const json from_link = prepare_call_hierarchy(story.lock, NavigationStory::params(story.at(kOther, "[[Cellar", 3)));
    ASSERT_EQ(from_link.size(), 1u);
    EXPECT_EQ(from_link[0]["name"], "Cellar");
    EXPECT_EQ(from_link[0]["kind"], 2);
    EXPECT_EQ(from_link[0]["uri"], kUri);
    EXPECT_EQ(story.covered(kUri, from_link[0]["range"]), ":: Cellar");
    EXPECT_EQ(from_link[0]["selectionRange"], from_link[0]["range"]);

    const json from_header = prepare_call_hierarchy(story.lock, NavigationStory::params(story.at(kUri, "[dusty]")));
    EXPECT_EQ(story.covered(kUri, from_header[0]["range"]), ":: Attic [dusty]");

    EXPECT_TRUE(prepare_call_hierarchy(story.lock, NavigationStory::params(story.at(kUri, "Missing"))).is_null());
    EXPECT_TRUE(prepare_call_hierarchy(story.lock, NavigationStory::params(story.at(kUri, "and"))).is_null());
    const json unknown{{"textDocument", {{"uri", "file:///h/none.tw"}}}, {"position", {{"line", 0}, {"character", 0}}}};
    EXPECT_TRUE(prepare_call_hierarchy(story.lock, unknown).is_null());
}

TEST_F(CallHierarchy, IncomingCallsOnePerLinkingPassage) {
    using Calls = std::vector<std::string>;
    // Two passages of one document give two calls, each with its own links
    // in their recorded order (the pattern plugins list arrow links first).
    EXPECT_EQ(calls(incoming_calls(story.lock, item("Cellar")), "from"),
              (Calls{"Start: [[Down->Cellar]] [[Cellar]]", "Attic: [[Cellar]]", "Garden: (link: \"Go\")[[Cellar]]"}));
    EXPECT_TRUE(incoming_calls(story.lock, item("Garden")).is_null());
    EXPECT_TRUE(incoming_calls(story.lock, json::object()).is_null());
    const json from = incoming_calls(story.lock, item("Start"))[0]["from"];
    EXPECT_EQ(story.covered(kUri, from["range"]), ":: Cellar");
}

TEST_F(CallHierarchy, OutgoingCallsSkipMissingPassagesAndKeepToTheCaller) {
    using Calls = std::vector<std::string>;
    // One call per target in the order of first links; the missing passage is
    // skipped, and Attic's own link to Cellar is not one of Start's call sites.
    EXPECT_EQ(calls(outgoing_calls(story.lock, item("Start")), "to"),
              (Calls{"Cellar: [[Down->Cellar]] [[Cellar]]", "Attic: [[Attic]]"}));
    const json to = outgoing_calls(story.lock, item("Start"))[1]["to"];
    EXPECT_EQ(to["uri"], kUri);
    EXPECT_EQ(story.covered(kUri, to["range"]), ":: Attic [dusty]");
    EXPECT_TRUE(outgoing_calls(story.lock, item("Missing")).is_null());

    NavigationStory lonely(tolm_core::passage::StoryFormat::Harlowe, {{kUri, ":: Start\n[[Missing]]\n"}});
    EXPECT_TRUE(outgoing_calls(lonely.lock, item("Start")).is_null());
}

}  // namespace
}  // namespace tolm_server::handlers::call_hierarchy
