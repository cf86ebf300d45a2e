// The incoming-link index answers what a scan of every link and graph edge
// answers, for every passage of real stories.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/uri/url.hpp"
#include "server/handlers/helpers/diagnostics.hpp"
#include "server/handlers/helpers/incoming_links.hpp"
#include "server/handlers/helpers/indexing.hpp"
#include "server/jsonrpc/fake_transport.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::helpers {
namespace {

TEST(IncomingLinkIndex, MatchesTheScanOnRealStories) {
    for (const char* story : {"sugarcube/manonamora__SugarCube-Guide", "harlowe/florian-rieder__if-ukraine-war",
                              "chapbook/klembot__chapbook", "snowman/videlais__snowman"}) {
        const auto root = std::filesystem::path(TOLM_CORPUS_DIR) / story;
        if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
        jsonrpc::FakeTransport transport;
        jsonrpc::Client client{std::make_shared<jsonrpc::detail::Connection>(transport)};
        auto inner = std::make_shared<state::StateLock>();
        inner->write()->workspace =
            tolm_core::workspace::Workspace(*tolm_core::uri::Url::from_file_path(root.string()));
        ASSERT_TRUE(indexing::index_workspace(inner, client)) << story;

        auto guard = inner->read();
        const auto& workspace = guard->workspace;
        const auto index = incoming_links::IncomingLinkIndex::build(workspace);
        auto names = workspace.all_passage_names();
        for (auto& name : workspace.graph.passage_names()) names.push_back(name);
        names.push_back("No such passage");
        std::size_t linked = 0;
        for (const auto& name : names) {
            const auto expected = diagnostics::incoming_link_sources(workspace, name);
            ASSERT_EQ(index.sources(name), expected) << story << ": " << name;
            EXPECT_EQ(index.count(name), diagnostics::count_incoming_links(workspace, name));
            linked += expected.empty() ? 0 : 1;
        }
        EXPECT_GT(linked, 5u) << story;
    }
}

}  // namespace
}  // namespace tolm_server::handlers::helpers
