// "tolm/graph" and "tolm/variableFlow" on real SugarCube stories: the reply
// written straight into text is one JSON value in canonical form (read back
// and written again it gives the same bytes) that holds every record.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "server/handlers/graph.hpp"
#include "server/handlers/variables.hpp"
#include "server/jsonrpc/message.hpp"
#include "server/lsp_ext/results_graph_write.hpp"
#include "server/lsp_ext/results_variables_write.hpp"
#include "story_state.hpp"
#include "support/corpus_files.hpp"

namespace tolm_server::handlers {
namespace {

namespace fs = std::filesystem;
using tolm_core::passage::StoryFormat;

const fs::path kRoot = fs::path(TOLM_CORPUS_DIR) / "sugarcube";

// Every story file below `folder`, in path order, named by its place.
std::vector<std::pair<std::string, std::string>> story_files(const fs::path& folder) {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Only .tw and .twee files are taken; scripts and stylesheets in the folder are left out.
        const auto ext = entry.path().extension();
        if (entry.is_regular_file() && (ext == ".tw" || ext == ".twee")) paths.push_back(entry.path());
    }
    // The directory iterator promises no order. Sorting fixes which file gets which number below,
    // so runs can be compared.
    std::sort(paths.begin(), paths.end());
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // The number is the count of files before this one is added: f0.tw, f1.tw and so on. A
        // .twee file also gets the .tw ending.
        files.emplace_back("f" + std::to_string(files.size()) + ".tw", text.str());
    }
    return files;
}

// Works for any record that has a write_json overload, here the graph and the variable flow
// replies.
template <typename Record>
std::string written(const Record& record) {
    jsonrpc::JsonWriter out;
    lsp_ext::write_json(out, record);
    return out.take().text;
}

// The text read back; it must give itself again when written.
nlohmann::json read_back(const std::string& text) {
    // The false turns exceptions off: broken JSON comes back as a discarded value, which the next
    // line reports as a test failure.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded());
    // Compares bytes, not values, so the direct writer must match dump_message in key order,
    // spacing, number format and escapes.
    EXPECT_EQ(jsonrpc::dump_message(parsed), text);
    return parsed;
}

TEST(LargeRepliesCorpus, WrittenAsCanonicalJson) {
    if (auto why = tolm_test::missing_corpus(kRoot)) GTEST_SKIP() << *why;
    for (const char* folder : {"manonamora__SugarCube-Guide", "AnotherRPGEnthusiast__Another-RPG-Engine",
                               "cyrusfirheir__Port-Beryl", "manonamora__Twine-Template"}) {
        SCOPED_TRACE(folder);
        // Declared inside the loop, so each story is loaded into a new state.
        state::StateLock lock;
        tolm_test::load_story(lock, StoryFormat::SugarCube, story_files(kRoot / folder));

        const auto graph = graph::tolm_graph(lock, {});
        // Keeps the loops below from passing on an empty reply, as they would if no story file had
        // been loaded.
        EXPECT_GT(graph.nodes.size(), 10u);
        const auto graph_json = read_back(written(graph));
        // ASSERT rather than EXPECT, because the loop indexes the JSON by the record's positions.
        // Records must also come in the same order.
        ASSERT_EQ(graph_json["nodes"].size(), graph.nodes.size());
        ASSERT_EQ(graph_json["edges"].size(), graph.edges.size());
        for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
            EXPECT_EQ(graph_json["nodes"][i]["line"], graph.nodes[i].line);
            EXPECT_EQ(graph_json["nodes"][i]["out_degree"], graph.nodes[i].out_degree);
        }

        const auto flow = variables::tolm_variable_flow(lock, {});
        EXPECT_FALSE(flow.variables.empty());
        const auto flow_json = read_back(written(flow));
        ASSERT_EQ(flow_json["variables"].size(), flow.variables.size());
        for (std::size_t i = 0; i < flow.variables.size(); ++i) {
            // For the nested lists only the lengths are compared; their text is covered by the
            // round trip in read_back.
            EXPECT_EQ(flow_json["variables"][i]["written_in"].size(), flow.variables[i].written_in.size());
            EXPECT_EQ(flow_json["variables"][i]["properties"].size(), flow.variables[i].properties.size());
        }
    }
}

}  // namespace
}  // namespace tolm_server::handlers
