// The incoming-link index answers what a scan of every link and graph edge
// answers, for every passage of a small story and of real stories.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/uri/url.hpp"
#include "server/handlers/helpers/diagnostics.hpp"
#include "server/handlers/helpers/incoming_links.hpp"
#include "server/handlers/helpers/indexing.hpp"
#include "server/jsonrpc/fake_transport.hpp"
#include "server/state.hpp"
#include "support/corpus_files.hpp"

namespace tolm_server::handlers::helpers {
namespace {

// Indexes the folder as the server does.
std::shared_ptr<state::StateLock> indexed(const std::filesystem::path& root) {
    jsonrpc::FakeTransport transport;
    // The transport is declared first, so it is destroyed after the client whose connection was
    // built on it.
    jsonrpc::Client client{std::make_shared<jsonrpc::detail::Connection>(transport)};
    auto inner = std::make_shared<state::StateLock>();
    // The write guard is a temporary that ends with this statement, so the lock is free again
    // before index_workspace is given the same state.
    inner->write()->workspace = tolm_core::workspace::Workspace(*tolm_core::uri::Url::from_file_path(root.string()));
    EXPECT_TRUE(indexing::index_workspace(inner, client)) << root;
    return inner;
}

// Every passage and graph node, and a name nothing holds; returns how many
// names have a source.
std::size_t expect_same_as_scan(const tolm_core::workspace::Workspace& workspace, const std::string& label) {
    const auto index = incoming_links::IncomingLinkIndex::build(workspace);
    auto names = workspace.all_passage_names();
    // The graph adds link targets that have no passage, such as Gone in the small story. A name in
    // both lists is checked twice and also counted twice in the result, so callers compare it only
    // with a lower bound.
    for (auto& name : workspace.graph.passage_names()) names.push_back(name);
    names.push_back("No such passage");
    std::size_t linked = 0;
    for (const auto& name : names) {
        const auto expected = diagnostics::incoming_link_sources(workspace, name);
        const auto& got = index.sources(name);
        // Comparing as vectors makes order and repeats count, not just which sources are present.
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), expected) << label << ": " << name;
        EXPECT_EQ(index.count(name), diagnostics::count_incoming_links(workspace, name)) << label << ": " << name;
        linked += expected.empty() ? 0 : 1;
    }
    return linked;
}

TEST(IncomingLinkIndex, MatchesTheScanOnASmallStory) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tolm-incoming-XXXXXX";
    const std::filesystem::path root = mkdtemp(tmpl);
    // Each temporary stream closes at the end of its statement, so the text is on disk before
    // indexing. Start links to Hub twice, and Side reaches it through a macro.
    std::ofstream(root / "a.tw") << ":: StoryData\n{\"format\": \"SugarCube\", \"start\": \"Start\"}\n\n"
                                    ":: StoryInit\n<<set $x to 1>>\n\n:: Start\n[[Hub]] [[Gone]] [[Hub]]\n\n"
                                    ":: Side\n<<goto \"Hub\">> [[Start]]\n\n:: Script [script]\nvar a = 1;\n";
    std::ofstream(root / "b.tw") << ":: Hub\n[[Side]] [[Hub]]\n";
    auto inner = indexed(root);
    // Four names have sources: Hub (Start, Side and itself), Gone (Start), Start (Side) and Side
    // (Hub). The read guard lasts until the call returns.
    EXPECT_GE(expect_same_as_scan(inner->read()->workspace, "small"), 4u);
    std::filesystem::remove_all(root);
}

TEST(IncomingLinkIndex, MatchesTheScanOnRealStories) {
    for (const char* story : {"sugarcube/manonamora__SugarCube-Guide", "harlowe/florian-rieder__if-ukraine-war",
                              "chapbook/klembot__chapbook", "snowman/videlais__snowman"}) {
        const auto root = std::filesystem::path(TOLM_CORPUS_DIR) / story;
        // GTEST_SKIP returns from the whole test, so the first missing story also leaves out those
        // after it.
        if (auto why = tolm_test::missing_corpus(root)) GTEST_SKIP() << *why;
        auto inner = indexed(root);
        // An empty index would agree with an empty scan, so at least one name must have a source.
        EXPECT_GT(expect_same_as_scan(inner->read()->workspace, story), 0u) << story;
    }
}

}  // namespace
}  // namespace tolm_server::handlers::helpers
