// "tolm/graph" and "tolm/variableFlow" over the real binary on a story whose
// names and link texts need escaping (quotes, backslashes, a tab, non-ASCII):
// the replies arrive as valid JSON with every text intact.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "e2e_support.hpp"

using namespace tolm_test;

namespace {

// Start writes $said and links to both other passages, and the passage named with an emoji reads
// $said, so one small story feeds the graph's edges and nodes as well as the variable flow.
TEST(LargeRepliesE2E, NamesAndTextsNeedingEscapesArriveIntact) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    // In a link the text stands before the bar and the target passage after it. The C++ escapes
    // put a real backslash, tab and DEL byte in the file, and the space after \x95 ends that hex
    // escape before the e of "end".
    write_file(root + "/story.tw",
               ":: StoryData\n"
               "{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\", "
               "\"format-version\": \"2.37.3\"}\n\n"
               ":: Start\n"
               "<<set $said to \"x\">>[[He said \"hi\"|Caf\xC3\xA9 \xF0\x9F\x98\x80]] [[a\\b\tc|Odd \x7F\xE2\x98\x95 end]]\n\n"
               ":: Caf\xC3\xA9 \xF0\x9F\x98\x80\n$said\n\n"
               ":: Odd \x7F\xE2\x98\x95 end\nFar away.\n");
    IndexedServer server(dir, uri_of(root));
    ASSERT_EQ(server.wait_done(), kIndexingComplete);

    auto graph = server.client.request("tolm/graph", json{{"workspace_uri", uri_of(root)}});
    ASSERT_TRUE(graph);
    ASSERT_TRUE(graph->contains("result")) << graph->dump();
    std::map<std::string, std::string> texts;  // target -> link text
    // Keyed by target, so the order of the edges doesn't matter. A missing edge reads back as an
    // empty string and fails the comparison below.
    for (const auto& e : (*graph)["result"]["edges"]) {
        if (e["source"] == "Start" && e["display_text"].is_string()) texts[e["target"]] = e["display_text"];
    }
    EXPECT_EQ(texts["Caf\xC3\xA9 \xF0\x9F\x98\x80"], "He said \"hi\"");
    EXPECT_EQ(texts["Odd \x7F\xE2\x98\x95 end"], "a\\b\tc");
    std::set<std::string> ids;
    for (const auto& n : (*graph)["result"]["nodes"]) ids.insert(n["id"].get<std::string>());
    EXPECT_TRUE(ids.count("Odd \x7F\xE2\x98\x95 end")) << (*graph)["result"]["nodes"].dump();

    auto flow = server.client.request("tolm/variableFlow", json{{"workspace_uri", uri_of(root)}});
    ASSERT_TRUE(flow);
    ASSERT_TRUE(flow->contains("result")) << flow->dump();
    // Stays null when no variable is named $said, which the is_object check turns into a failure
    // that shows the whole result.
    json said;
    for (const auto& v : (*flow)["result"]["variables"]) {
        if (v["name"] == "$said") said = v;
    }
    ASSERT_TRUE(said.is_object()) << (*flow)["result"].dump();
    ASSERT_EQ(said["read_in"].size(), 1u);
    EXPECT_EQ(said["read_in"][0]["passage_name"], "Caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(said["written_in"][0]["passage_name"], "Start");
}

}  // namespace
