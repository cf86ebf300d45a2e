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
#include "server/handlers/helpers/parsing.hpp"
#include "server/handlers/helpers/variable_uses.hpp"
#include "server/jsonrpc/fake_transport.hpp"
#include "server/state.hpp"
#include "support/corpus_files.hpp"
#include "support/random_editor.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;
using tolm_core::uri::Url;
namespace helpers = tolm_server::handlers::helpers;

namespace {

// Every node with its data and outgoing edges, whatever the indices.
std::map<std::string, std::string> describe(const tolm_core::graph::PassageGraph& g) {
    // Keyed by passage name, so two graphs that number their nodes differently still compare
    // equal.
    std::map<std::string, std::string> out;
    const auto& c = g.graph();
    for (const auto& name : g.passage_names()) {
        const auto n = *g.node_index(name);
        const auto& node = c.node(n);
        std::string text = node.file + (node.is_placeholder ? " placeholder" : "");
        // Follows the linked list of outgoing edges. Their order and any repeats go into the text,
        // so two graphs must agree on these as well.
        for (auto e = c.first_out(n); e != tolm_core::graph::kNoIndex; e = c.next_out(e)) {
            const auto& edge = c.edge(e);
            // An edge labelled "Go" with type value 0 to passage P1 becomes " -> P1[Go|0]"; an
            // edge without a label leaves that place empty.
            text += " -> " + c.node(c.target(e)).name + "[" + edge.label.value_or("") + "|" +
                    std::to_string(static_cast<int>(edge.edge_type)) + "]";
        }
        out[name] = text;
    }
    return out;
}

// A passage with every offset made absolute: the kept model and a fresh
// parse may place a passage's base differently.
std::string absolute_form(const tolm_core::passage::Passage& p) {
    // Stored spans count from the passage's base. A link at 5-9 with base 100 and one at 15-19
    // with base 90 both come out as 105-109, so only a real difference in position shows.
    const std::size_t b = p.base_offset;
    auto span = [b](tolm_core::ByteRange r) { return std::to_string(b + r.start) + "-" + std::to_string(b + r.end); };
    std::string out = p.name + " [" + span(p.span) + "]" + (p.is_special ? " special" : "");
    for (const auto& tag : p.tags) out += " #" + tag;
    if (p.name_span) out += " name@" + span(*p.name_span);
    for (const auto& link : p.links) {
        out += "\n  link " + std::string(link.target) + "|" + std::string(link.display_text.value_or("")) + "@" +
               span(link.span) + (link.target_span ? "/" + span(*link.target_span) : "") +
               (link.only_if_passage_exists ? " if-exists" : "");
    }
    for (const auto& op : p.var_ops) {
        out += "\n  var " + std::string(op.name) + "@" + span(op.span) + (op.is_write ? " w" : "") +
               (op.is_temporary ? " t" : "");
    }
    // Raw bodies (scripts, stylesheets) keep offsets of their own.
    const bool raw = p.is_script_passage() || p.is_stylesheet_passage();
    for (const auto& block : p.blocks) {
        const auto at = tolm_core::passage::block_span(block);
        // For a raw body only the length is compared: a block from 3 to 10 gives "7", wherever it
        // starts.
        out += "\n  block " + std::to_string(block.index()) + "@" +
               (raw ? std::to_string(at.end - at.start) : span(at));
    }
    for (const auto& call : p.macro_invocations) out += "\n  call " + std::string(call.name) + "@" + span(call.span);
    for (const auto& ref : p.macro_arg_refs) out += "\n  ref " + std::string(ref.passage) + "@" + span(ref.span);
    return out;
}

// The same idea for format diagnostics: group base plus offset. Order is kept, so the findings
// must also come in the same sequence, while a group without findings leaves no trace.
std::vector<std::string> absolute_form(const std::vector<tolm_formats::plugin::PassageDiagnosticGroup>& groups) {
    std::vector<std::string> out;
    for (const auto& group : groups) {
        for (const auto& d : group.diagnostics) {
            out.push_back(group.passage_name + " " + d.code + " " + std::to_string(group.base_offset + d.start) + "-" +
                          std::to_string(group.base_offset + d.end) + " " + d.message);
        }
    }
    return out;
}

// A server on a temporary folder, driven by a random editor. Call step() to send one edit and then
// check() to compare what the server kept and published with results computed from scratch.
class Session {
public:
    Session(const std::vector<std::pair<std::string, std::string>>& files, unsigned seed,
            std::vector<std::string> read_only) {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/tolm-publish-XXXXXX";
        dir_ = mkdtemp(tmpl);
        // The files have to be on disk before the editor is created on the folder and before the
        // server indexes it.
        for (const auto& [name, text] : files) tolm_test::RandomEditor::spill(dir_ / name, text);
        editor_.emplace(dir_, seed, std::move(read_only));
        // The write guard is a temporary that ends with this statement, so it is no longer held
        // when index_workspace starts to work on the same state.
        server_.inner->write()->workspace =
            tolm_core::workspace::Workspace(*Url::from_file_path(dir_.string()));
        helpers::indexing::index_workspace(server_.inner, server_.client);
    }
    ~Session() { fs::remove_all(dir_); }

    void step() {
        // Events go straight to the server's handlers without passing through a transport. A
        // method not listed here is dropped, so a new kind of editor event needs a line of its
        // own.
        editor_->step([this](const std::string& method, const json& params) {
            if (method == "textDocument/didOpen") server_.did_open(params);
            if (method == "textDocument/didChange") server_.did_change(params);
            if (method == "textDocument/didClose") server_.did_close(params);
            if (method == "workspace/didChangeWatchedFiles") server_.did_change_watched_files(params);
        });
    }

    // The lists the editor holds, against a full analysis and publication.
    void check(const std::string& where) {
        // Goes through all messages since the session began. A later list for a URI replaces the
        // earlier one, as it does in an editor, so held_ ends with the latest.
        for (const auto& m : transport_.written()) {
            if (m.value("method", "") == "textDocument/publishDiagnostics") {
                held_[m["params"]["uri"]] = m["params"]["diagnostics"];
            }
        }
        transport_written_ = transport_.written().size();
        // Held until the end of the check, because the references below point into the guarded
        // state.
        auto guard = server_.inner->read();
        const auto& inner = *guard;
        const auto& ws = inner.workspace;
        const auto format = ws.resolve_format();
        // An ASSERT leaves only this function, so run_sessions has to look for the failure itself.
        ASSERT_EQ(describe(ws.graph), describe(helpers::graph::rebuild_graph(ws, inner.format_registry, format)))
            << where;
        // The variable uses kept for hover equal those built anew.
        const auto* kept = inner.current_variable_uses(guard.generation());
        // The index is asked for by the generation of this guard, so one that wasn't brought up to
        // date with the last edit shows up as null.
        ASSERT_NE(kept, nullptr) << where;
        const auto fresh = helpers::variable_uses::VariableUseIndex::build(ws);
        for (const auto& document : ws.documents()) {
            for (const auto& passage : document.passages) {
                for (const auto& op : passage.var_ops) {
                    // Compared twice for each variable: over the whole story, and limited to the
                    // passage that uses it.
                    ASSERT_EQ(kept->summary(op.name), fresh.summary(op.name)) << where << " " << op.name;
                    ASSERT_EQ(kept->summary(op.name, passage.name), fresh.summary(op.name, passage.name)) << where;
                }
            }
        }
        // Every held text's passages and format diagnostics are those a parse
        // of the whole text gives, however the edits reached them.
        // A full analysis reads every file first: a setting of the whole
        // story (Config.passages.nobr) in one file changes how the others read.
        auto fresh_plugins = tolm_formats::plugin::FormatRegistry::with_defaults();
        // First of two passes. The parse results are thrown away; what counts is what each file
        // contributes to fresh_plugins, so that the second pass reads every file with the whole
        // story known.
        for (const auto& document : ws.documents()) {
            auto held = inner.open_documents.find(document.uri);
            const auto url = Url::parse(document.uri);
            const auto path = url ? url->to_file_path() : std::nullopt;
            // With neither an open text nor a file on disk there is nothing to parse. An open text
            // wins over the disk, since it may hold unsaved edits.
            if (held == inner.open_documents.end() && (!path || !fs::exists(*path))) continue;
            const std::string text = held != inner.open_documents.end()
                                         ? std::string(held->second)
                                         : tolm_test::RandomEditor::slurp(fs::path(*path));
            helpers::parsing::parse_with_format_plugin(fresh_plugins, *url, text, document.format, 0);
        }
        // Second pass, over open documents only: these are the ones whose text the server holds
        // and edits in place.
        for (const auto& document : ws.documents()) {
            auto held = inner.open_documents.find(document.uri);
            if (held == inner.open_documents.end()) continue;
            // Takes back what this file added in the first pass, so it isn't parsed against its
            // own definitions. The parse then adds them again for the files that follow.
            helpers::parsing::forget_contributions(fresh_plugins, document.uri, document.format);
            auto parsed = helpers::parsing::parse_with_format_plugin(fresh_plugins, *Url::parse(document.uri),
                                                                     held->second, document.format, 0);
            // Checked first because the loop uses one index for both lists.
            ASSERT_EQ(parsed.first.passages.size(), document.passages.size()) << where << " " << document.uri;
            for (std::size_t i = 0; i < document.passages.size(); ++i) {
                ASSERT_EQ(absolute_form(document.passages[i]), absolute_form(parsed.first.passages[i]))
                    << where << " " << document.uri;
            }
            // Groups without findings are dropped here, and a file missing from the kept map
            // counts as an empty list below, so the two ways of having no findings compare equal.
            tolm_formats::plugin::drop_empty_groups(parsed.second.diagnostic_groups);
            auto kept = inner.format_diagnostics.find(document.uri);
            ASSERT_EQ(kept == inner.format_diagnostics.end() ? std::vector<std::string>{} : absolute_form(kept->second),
                      absolute_form(parsed.second.diagnostic_groups))
                << where << " " << document.uri;
        }
        // Stays empty when no plugin is registered for the format.
        std::vector<char> sigils;
        if (const auto* plugin = inner.format_registry.get(format)) {
            for (const auto& sigil : plugin->variable_sigils()) sigils.push_back(sigil.sigil);
        }
        // With the findings that depend on other files' definitions.
        const auto all = helpers::diagnostics::build_all_diagnostics(
            helpers::diagnostics::analyze_with_format_vars(ws, inner.format_registry, inner.open_documents), sigils,
            inner.format_diagnostics, inner.open_documents, ws, ws.config, inner.format_registry.get(format));
        // Findings are compared as JSON, in the form in which the editor received them.
        std::map<std::string, json> expected;
        for (const auto& [uri, list] : all) {
            json items = json::array();
            for (const auto& d : list) items.push_back(helpers::diagnostics::to_json(d));
            expected[uri] = std::move(items);
        }
        for (const auto& [uri, list] : expected) {
            // A URI that was never published gives a null value, which differs from an empty
            // array. A file in the full publication must therefore have been sent at least once,
            // even if its list is empty.
            ASSERT_EQ(held_.count(uri) ? held_[uri] : json(), list) << where << " " << uri;
        }
        // The other direction: when the full publication no longer names a file, as can happen
        // after a deletion, the editor must have been sent an empty list to clear the old
        // findings.
        for (const auto& [uri, list] : held_) {
            if (!expected.count(uri)) ASSERT_EQ(list, json::array()) << where << " " << uri;
        }
    }

private:
    fs::path dir_;
    // Members are built in this order and destroyed in reverse. The server is constructed from the
    // transport and the task group, so both must be declared before it.
    tolm_server::jsonrpc::FakeTransport transport_;
    tolm_server::concurrency::TaskGroup tasks_;
    tolm_server::state::ServerState server_{
        tolm_server::jsonrpc::Client(std::make_shared<tolm_server::jsonrpc::detail::Connection>(transport_)), tasks_};
    // Optional because the editor needs the folder, which exists only once the constructor body
    // has run.
    std::optional<tolm_test::RandomEditor> editor_;
    // The latest published list for each URI, which is what an editor would be showing now.
    std::map<std::string, json> held_;
    std::size_t transport_written_ = 0;
};

// A passage of many links, some of them to the same missing passages, one
// written with spaces around its target.
std::string crowd() {
    std::string text = ":: Crowd\n[[Hallway]]";
    // Forty links to seven names: Room 0 to Room 4 come up six times each, Room 5 and Room 6 five
    // times, so one passage holds many equal links.
    for (int i = 0; i < 40; ++i) text += " [[Room " + std::to_string(i % 7) + "]]";
    return text + " [[ Nowhere ]] [[Nowhere]]\n";
}

// Takes a path relative to the corpus folder. The tests ask missing_corpus first and skip before
// this is called.
std::string corpus(const std::string& path) { return tolm_test::RandomEditor::slurp(fs::path(TOLM_CORPUS_DIR) / path); }

void run_sessions(const std::vector<std::pair<std::string, std::string>>& files, std::vector<std::string> read_only,
                  std::initializer_list<unsigned> seeds) {
    // Each seed gets a new folder and server, and the list of read-only files is copied for each,
    // so no session sees the edits of another.
    for (unsigned seed : seeds) {
        Session session(files, seed, read_only);
        // Separates a mistake of the first indexing from one that an edit brings in.
        session.check("after indexing");
        for (int step = 0; step < 80; ++step) {
            session.step();
            // Checking after each step names the first edit that went wrong; seed and step in the
            // message tell which run to repeat.
            session.check("seed " + std::to_string(seed) + " step " + std::to_string(step));
            // Without this the loop would go on editing after a failed check and bury the first
            // failure under later ones.
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

}  // namespace

TEST(IncrementalPublication, EveryStepEqualsAFullAnalysis) {
    const std::string dir = "sugarcube/sawmac__miskatonic-revisited/src/";
    if (auto why = tolm_test::missing_corpus(fs::path(TOLM_CORPUS_DIR) / dir)) GTEST_SKIP() << *why;
    // Real passages mixed with small made-up ones: shared.tw uses CRLF line endings, and its
    // Nowhere2 differs by one character from the link target Nowhere.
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
    // story-data.tw is passed as read-only because it sets the story's format and start passage,
    // on which the whole analysis rests.
    run_sessions(files, {"story-data.tw"}, {1u, 2u, 3u});
}

// One file of many passages with broken links, unreachable passages and
// macros: edits before, inside and after the findings of one long list.
TEST(IncrementalPublication, EveryStepInALongFileEqualsAFullAnalysis) {
    std::string big;
    for (int i = 0; i < 150; ++i) {
        // Rooms end at 149 but targets run up to 169, so some links are broken: room 21 links to
        // Room 147, which exists, and room 22 to Room 154, which doesn't. The Back links stay
        // within Room 0 to Room 74.
        big += ":: Room " + std::to_string(i) + " [room]\nThe lantern whispers. [[Room " + std::to_string((i * 7) % 170) +
               "]] <<set $gold += 1>><<if $gold gt 3>>[[Back|Room " + std::to_string(i / 2) + "]]<</if>>\n";
        // Every ninth room, 17 in all, adds an unknown macro and a link to one of only four
        // missing names, so findings are spread through the file and several share a target.
        if (i % 9 == 0) big += "<<unknownmacro>> [[Missing " + std::to_string(i % 4) + "]]\n";
        big += "\n";
    }
    const std::vector<std::pair<std::string, std::string>> files = {
        {"story-data.tw",
         ":: StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":\"SugarCube\",\"start\":\"Room 0\"}\n"},
        {"big.tw", big},
    };
    run_sessions(files, {"story-data.tw"}, {6u, 7u});
}

// A format whose passages parse alone: edits parse only the passages they
// touch, offsets of the others move with the text.
TEST(IncrementalPublication, EveryStepOfAHarloweStoryEqualsAFullAnalysis) {
    const std::string path = "harlowe/florian-rieder__if-ukraine-war/story.twee";
    if (auto why = tolm_test::missing_corpus(fs::path(TOLM_CORPUS_DIR) / path)) GTEST_SKIP() << *why;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"story.twee", corpus(path)},
        {"shared.tw", ":: Hallway\r\nAgain. [[Start]] [[Nowhere]]\r\n:: Nowhere2\r\n[[Hallway]]\r\n"},
        {"crowd.tw", crowd()},
    };
    // No file is read-only here, so the edits may touch any of the three.
    run_sessions(files, {}, {4u, 5u});
}
