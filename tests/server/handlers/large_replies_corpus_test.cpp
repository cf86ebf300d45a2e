// "tolm/graph" and "tolm/variableFlow" on real SugarCube stories: the reply
// written straight into text is the very text of the reply's tree.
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

namespace tolm_server::handlers {
namespace {

namespace fs = std::filesystem;
using tolm_core::passage::StoryFormat;

const fs::path kRoot = fs::path(TOLM_CORPUS_DIR) / "sugarcube";

// Every story file below `folder`, in path order, named by its place.
std::vector<std::pair<std::string, std::string>> story_files(const fs::path& folder) {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto ext = entry.path().extension();
        if (entry.is_regular_file() && (ext == ".tw" || ext == ".twee")) paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        files.emplace_back("f" + std::to_string(files.size()) + ".tw", text.str());
    }
    return files;
}

template <typename Record>
std::string written(const Record& record) {
    jsonrpc::JsonWriter out;
    lsp_ext::write_json(out, record);
    return out.take().text;
}

TEST(LargeRepliesCorpus, WrittenAsTheirTrees) {
    if (!fs::is_directory(kRoot)) GTEST_SKIP() << "no corpus at " << kRoot;
    for (const char* folder : {"manonamora__SugarCube-Guide", "AnotherRPGEnthusiast__Another-RPG-Engine",
                               "cyrusfirheir__Port-Beryl", "manonamora__Twine-Template"}) {
        SCOPED_TRACE(folder);
        state::StateLock lock;
        tolm_test::load_story(lock, StoryFormat::SugarCube, story_files(kRoot / folder));

        const auto graph = graph::tolm_graph(lock, {});
        EXPECT_GT(graph.nodes.size(), 10u);
        EXPECT_EQ(written(graph), jsonrpc::dump_message(lsp_ext::to_json(graph)));

        const auto flow = variables::tolm_variable_flow(lock, {});
        EXPECT_FALSE(flow.variables.empty());
        EXPECT_EQ(written(flow), jsonrpc::dump_message(lsp_ext::to_json(flow)));
    }
}

}  // namespace
}  // namespace tolm_server::handlers
