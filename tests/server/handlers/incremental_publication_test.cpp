// After every editor event, the lists the editor holds equal a full analysis
// and publication of the model, and the kept graph equals one built anew.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

#include "server/handlers/helpers/diagnostics.hpp"
#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/indexing.hpp"
#include "server/handlers/helpers/variable_uses.hpp"
#include "server/jsonrpc/fake_transport.hpp"
#include "server/state.hpp"
#include "support/random_editor.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;
using tolm_core::uri::Url;
namespace helpers = tolm_server::handlers::helpers;

namespace {

// Every node with its data and outgoing edges, whatever the indices.
std::map<std::string, std::string> describe(const tolm_core::graph::PassageGraph& g) {
    std::map<std::string, std::string> out;
    const auto& c = g.graph();
    for (const auto& name : g.passage_names()) {
        const auto n = *g.node_index(name);
        const auto& node = c.node(n);
        std::string text = node.file + (node.is_placeholder ? " placeholder" : "");
        for (auto e = c.first_out(n); e != tolm_core::graph::kNoIndex; e = c.next_out(e)) {
            const auto& edge = c.edge(e);
            text += " -> " + c.node(c.target(e)).name + "[" + edge.label.value_or("") + "|" +
                    std::to_string(static_cast<int>(edge.edge_type)) + "]";
        }
        out[name] = text;
    }
    return out;
}

class Session {
public:
    Session(const std::vector<std::pair<std::string, std::string>>& files, unsigned seed,
            std::vector<std::string> read_only) {
        char tmpl[] = "/tmp/tolm-publish-XXXXXX";
        dir_ = mkdtemp(tmpl);
        for (const auto& [name, text] : files) tolm_test::RandomEditor::spill(dir_ / name, text);
        editor_.emplace(dir_, seed, std::move(read_only));
        server_.inner->write()->workspace =
            tolm_core::workspace::Workspace(*Url::from_file_path(dir_.string()));
        helpers::indexing::index_workspace(server_.inner, server_.client);
    }
    ~Session() { fs::remove_all(dir_); }

    void step() {
        editor_->step([this](const std::string& method, const json& params) {
            if (method == "textDocument/didOpen") server_.did_open(params);
            if (method == "textDocument/didChange") server_.did_change(params);
            if (method == "textDocument/didClose") server_.did_close(params);
            if (method == "workspace/didChangeWatchedFiles") server_.did_change_watched_files(params);
        });
    }

    // The lists the editor holds, against a full analysis and publication.
    void check(const std::string& where) {
        for (const auto& m : transport_.written()) {
            if (m.value("method", "") == "textDocument/publishDiagnostics") {
                held_[m["params"]["uri"]] = m["params"]["diagnostics"];
            }
        }
        transport_written_ = transport_.written().size();
        auto guard = server_.inner->read();
        const auto& inner = *guard;
        const auto& ws = inner.workspace;
        const auto format = ws.resolve_format();
        ASSERT_EQ(describe(ws.graph), describe(helpers::graph::rebuild_graph(ws, inner.format_registry, format)))
            << where;
        // The variable uses kept for hover equal those built anew.
        const auto* kept = inner.current_variable_uses(guard.generation());
        ASSERT_NE(kept, nullptr) << where;
        const auto fresh = helpers::variable_uses::VariableUseIndex::build(ws);
        for (const auto& document : ws.documents()) {
            for (const auto& passage : document.passages) {
                for (const auto& op : passage.var_ops) {
                    ASSERT_EQ(kept->summary(op.name), fresh.summary(op.name)) << where << " " << op.name;
                    ASSERT_EQ(kept->summary(op.name, passage.name), fresh.summary(op.name, passage.name)) << where;
                }
            }
        }
        std::vector<char> sigils;
        if (const auto* plugin = inner.format_registry.get(format)) {
            for (const auto& sigil : plugin->variable_sigils()) sigils.push_back(sigil.sigil);
        }
        const auto all = helpers::diagnostics::build_all_diagnostics(
            helpers::diagnostics::analyze_with_format_vars(ws, inner.format_registry), sigils,
            inner.format_diagnostics, inner.open_documents, ws, ws.config);
        std::map<std::string, json> expected;
        for (const auto& [uri, list] : all) {
            json items = json::array();
            for (const auto& d : list) items.push_back(helpers::diagnostics::to_json(d));
            expected[uri] = std::move(items);
        }
        for (const auto& [uri, list] : expected) {
            ASSERT_EQ(held_.count(uri) ? held_[uri] : json(), list) << where << " " << uri;
        }
        for (const auto& [uri, list] : held_) {
            if (!expected.count(uri)) ASSERT_EQ(list, json::array()) << where << " " << uri;
        }
    }

private:
    fs::path dir_;
    tolm_server::jsonrpc::FakeTransport transport_;
    tolm_server::concurrency::TaskGroup tasks_;
    tolm_server::state::ServerState server_{
        tolm_server::jsonrpc::Client(std::make_shared<tolm_server::jsonrpc::detail::Connection>(transport_)), tasks_};
    std::optional<tolm_test::RandomEditor> editor_;
    std::map<std::string, json> held_;
    std::size_t transport_written_ = 0;
};

// A passage of many links, some of them to the same missing passages, one
// written with spaces around its target.
std::string crowd() {
    std::string text = ":: Crowd\n[[Hallway]]";
    for (int i = 0; i < 40; ++i) text += " [[Room " + std::to_string(i % 7) + "]]";
    return text + " [[ Nowhere ]] [[Nowhere]]\n";
}

std::string corpus(const std::string& path) { return tolm_test::RandomEditor::slurp(fs::path(TOLM_CORPUS_DIR) / path); }

}  // namespace

TEST(IncrementalPublication, EveryStepEqualsAFullAnalysis) {
    const std::string dir = "sugarcube/sawmac__miskatonic-revisited/src/";
    if (!fs::is_directory(fs::path(TOLM_CORPUS_DIR) / dir)) GTEST_SKIP() << "no corpus";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"story-data.tw",
         ":: StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":\"SugarCube\",\"start\":\"Start\"}\n"},
        {"start.twee", corpus(dir + "start.twee")},
        {"office.twee", corpus(dir + "office.twee")},
        {"closet.twee", corpus(dir + "closet.twee")},
        {"widgets.twee", corpus(dir + "widgets.twee")},
        {"shared.tw", ":: Hallway\r\nAgain. [[Start]] [[Nowhere]]\r\n:: Nowhere2\r\n[[Hallway]]\r\n"},
        {"crowd.tw", crowd()},
    };
    for (unsigned seed : {1u, 2u, 3u}) {
        Session session(files, seed, {"story-data.tw"});
        session.check("after indexing");
        for (int step = 0; step < 80; ++step) {
            session.step();
            session.check("seed " + std::to_string(seed) + " step " + std::to_string(step));
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}
