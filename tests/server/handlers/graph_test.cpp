// "tolm/graph" over a parsed SugarCube story, and the edits that
// "tolm/updatePositions" plans and sends.
#include "server/handlers/graph.hpp"

#include <gtest/gtest.h>

#include <map>

#include "story_state.hpp"

namespace tolm_server::handlers::graph {
namespace {

using tolm_core::passage::StoryFormat;
using tolm_test::story_uri;
namespace position = helpers::position;

// a.tw holds the passages, z.tw (second in document order) the StoryData
// passage, whose position for Begin overrides Begin's header position.
const std::string kPassages =
    ":: Begin [intro] {\"position\":\"100,200\",\"size\":\"50,60\",\"group\":\"g1\",\"color\":\"red\"}\n"
    "<<set $gold to 1>><<set _t to 2>>$gold $gold _t\n"
    "[[Hall]] [[Go->Hall]] [[Gone]]\n"
    "\n"
    ":: Hall {\"position\":\"1,2\"}\n"
    "The hall. [[Begin]]\n"
    "\n"
    ":: Island\n"
    "Nobody comes here.\n";
// The position is a number array here, while passage headers write it as a string such as
// "100,200"; both forms have to be read.
const std::string kStoryData =
    ":: StoryData\n"
    "{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\", \"start\": \"Begin\",\n"
    " \"passages\": [{\"name\": \"Begin\", \"position\": [5, 6]}]}\n";

// GoogleTest builds a new fixture for each test, so a test may change the state behind the lock
// without affecting the others.
class GraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        tolm_test::load_story(lock, StoryFormat::SugarCube, {{"a.tw", kPassages}, {"z.tw", kStoryData}});
    }
    // The URI in the request is a fixed placeholder; the nodes the tests expect come from the
    // story loaded into the lock.
    lsp_ext::TolmGraphResponse graph() { return tolm_graph(lock, lsp_ext::TolmGraphParams{"file:///elsewhere"}); }
    // Returns a pointer into r.nodes, or null when the id is absent. The response must outlive the
    // pointer, which is why tests keep it in a local variable.
    static const lsp_ext::TolmGraphNode* node(const lsp_ext::TolmGraphResponse& r, std::string_view id) {
        for (const auto& n : r.nodes) {
            if (n.id == id) return &n;
        }
        return nullptr;
    }
    state::StateLock lock;
};

TEST_F(GraphTest, NodesCarryHeaderDataDegreesVariablesAndFlags) {
    const auto r = graph();
    EXPECT_EQ(r.layout, "dagre");
    EXPECT_EQ(r.nodes.size(), 4u);  // no node for the missing "Gone"

    const auto* begin = node(r, "Begin");
    ASSERT_TRUE(begin);
    EXPECT_EQ(begin->label, "Begin");
    EXPECT_EQ(begin->file, story_uri("a.tw"));
    EXPECT_EQ(begin->line, 0u);
    EXPECT_TRUE(begin->is_start);
    EXPECT_EQ(begin->tags, std::vector<std::string>{"intro"});
    EXPECT_EQ(begin->position_x, 5.0);  // from StoryData, over the header's 100,200
    EXPECT_EQ(begin->position_y, 6.0);
    // Overriding works per field: StoryData gives Begin only a position, so size, group and color
    // still come from the header.
    EXPECT_EQ(begin->size_w, 50.0);
    EXPECT_EQ(begin->size_h, 60.0);
    EXPECT_EQ(begin->group, "g1");
    EXPECT_EQ(begin->color, "red");
    // Two edges to Hall (different display texts) and the broken one all count.
    EXPECT_EQ(begin->out_degree, 3u);
    // Hall's [[Begin]] is the one link back.
    EXPECT_EQ(begin->in_degree, 1u);
    // The set macro on $gold counts as a write and not as a read; the two reads below come from
    // the bare $gold uses in the text.
    EXPECT_EQ(begin->var_writes, std::vector<std::string>{"$gold"});
    EXPECT_EQ(begin->var_reads, (std::vector<std::string>{"$gold", "$gold"}));  // repeats kept, _t left out
    EXPECT_FALSE(begin->is_unreachable);

    const auto* hall = node(r, "Hall");
    ASSERT_TRUE(hall);
    EXPECT_EQ(hall->line, 4u);
    // Both of Begin's links to Hall count, since [[Hall]] and [[Go->Hall]] differ in display text.
    EXPECT_EQ(hall->in_degree, 2u);
    EXPECT_EQ(hall->position_x, 1.0);
    // Hall's header holds only a position, so the other metadata fields stay unset instead of
    // taking a default.
    EXPECT_FALSE(hall->size_w.has_value());
    EXPECT_FALSE(hall->group.has_value());
    EXPECT_FALSE(hall->is_start);

    EXPECT_TRUE(node(r, "Island")->is_unreachable);
    const auto* data = node(r, "StoryData");
    // StoryData has no incoming link either, but as a metadata passage it is not flagged
    // unreachable the way Island is.
    EXPECT_TRUE(data->is_metadata);
    EXPECT_FALSE(data->is_unreachable);
    EXPECT_FALSE(data->position_x.has_value());
}

TEST_F(GraphTest, EdgesCarryLowerCaseKindsAndDisplayTexts) {
    const auto r = graph();
    // A multimap, because Begin has two edges with the same target and a plain map would keep only
    // one of them.
    std::multimap<std::string, std::pair<std::string, std::optional<std::string>>> from_begin;
    for (const auto& e : r.edges) {
        if (e.source == "Begin") from_begin.emplace(e.target, std::pair{e.edge_type, e.display_text});
    }
    ASSERT_EQ(from_begin.size(), 3u);
    EXPECT_EQ(from_begin.count("Hall"), 2u);
    const auto gone = from_begin.find("Gone");
    ASSERT_NE(gone, from_begin.end());
    // The broken link stays in the edge list with its target name, although the response has no
    // node called "Gone".
    EXPECT_EQ(gone->second.first, "broken");
    for (auto [it, end] = from_begin.equal_range("Hall"); it != end; ++it) {
        EXPECT_EQ(it->second.first, "navigation");
    }
}

TEST_F(GraphTest, WithoutStoryDataAPassageNamedStartIsTheStart) {
    // This load has to replace the story from SetUp, whose StoryData would otherwise still name
    // Begin as the start.
    tolm_test::load_story(lock, StoryFormat::SugarCube, {{"a.tw", ":: Start\n[[Next]]\n:: Next\nEnd.\n"}});
    const auto r = graph();
    EXPECT_TRUE(node(r, "Start")->is_start);
    EXPECT_FALSE(node(r, "Next")->is_start);
    EXPECT_FALSE(node(r, "Next")->is_unreachable);
}

TEST_F(GraphTest, AnEmptyGraphIsRebuiltOnceAndAFileWithoutTextGivesNoHeaderData) {
    {
        // The inner block ends the write access before graph() uses the same lock.
        auto state = lock.write();
        // Only the graph and one file's text are dropped. The parsed documents stay in the
        // workspace, and they are enough to rebuild all the nodes and links.
        state->workspace.graph = tolm_core::graph::PassageGraph{};
        state->open_documents.erase(story_uri("a.tw"));
    }
    const auto r = graph();
    EXPECT_EQ(r.nodes.size(), 4u);
    // Reading the count from the state shows that the rebuilt graph was stored there and not just
    // used for the answer.
    EXPECT_EQ(lock.read()->workspace.graph.node_count(), 5u);  // with the placeholder for "Gone"
    const auto* hall = node(r, "Hall");
    EXPECT_EQ(hall->line, 0u);
    EXPECT_FALSE(hall->position_x.has_value());
    EXPECT_EQ(node(r, "Begin")->position_x, 5.0);  // z.tw still has its text

    // An empty workspace answers empty lists.
    lock.write()->workspace = tolm_core::workspace::Workspace(tolm_core::uri::Url::parse("file:///e").value());
    const auto empty = graph();
    EXPECT_TRUE(empty.nodes.empty() && empty.edges.empty());
    EXPECT_EQ(empty.layout, "dagre");
}

// --- "tolm/updatePositions" ---

lsp_ext::TolmPositionUpdate update(std::string name, double x, double y, std::optional<std::string> group = {},
                                   std::optional<std::string> color = {}) {
    // A group or color left unset adds no such key to the header that is written.
    return {std::move(name), x, y, std::move(group), std::move(color)};
}

TEST(PositionUpdates, OneEditPerHeaderLineAcrossFiles) {
    state::StateLock lock;
    // a.tw uses CRLF line ends and a non-ASCII name, so that the ranges below depend on how line
    // ends and characters are counted.
    tolm_test::load_story(lock, StoryFormat::SugarCube,
                          {{"a.tw", ":: One {\"size\":\"9,9\"}\r\nText\r\n:: Ünï [t]\r\nMore\r\n"},
                           {"b.tw", ":: Two\nText\n"}});
    const auto plan = plan_position_updates(
        *lock.read(), {update("One", 10.25, -3.0), update("Two", 1, 2, "g"), update("One", 7, 8, std::nullopt, "blue"),
                       update("Ünï", 100, 250.5)});
    EXPECT_TRUE(plan.errors.empty());
    EXPECT_EQ(plan.updated_count, 4u);  // updates, not edits
    // Edits are grouped by file URI, so this counts files: two edits in a.tw and one in b.tw.
    ASSERT_EQ(plan.edits.size(), 2u);

    const auto& a = plan.edits.at(story_uri("a.tw"));
    ASSERT_EQ(a.size(), 2u);
    // The second update of One folds into the first edit of its line.
    EXPECT_EQ(a[0].new_text, ":: One {\"color\":\"blue\",\"position\":\"7,8\",\"size\":\"9,9\"}");
    // The range spans the whole header from column 0: ":: One " is 7 characters and the old
    // metadata block 14, which gives 21.
    EXPECT_EQ(a[0].range, (helpers::position::Range{{0, 0}, {0, 21}}));  // the carriage return stays out
    EXPECT_EQ(a[1].new_text, ":: Ünï [t] {\"position\":\"100,250.5\"}");
    // ":: Ünï [t]" is 10 UTF-16 units but 12 bytes in UTF-8, so a byte count would put the end too
    // far right.
    EXPECT_EQ(a[1].range.end, (helpers::position::Position{2, 10}));  // UTF-16 units
    const auto& b = plan.edits.at(story_uri("b.tw"));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].new_text, ":: Two {\"group\":\"g\",\"position\":\"1,2\"}");

    // The JSON has the shape of workspace/applyEdit parameters: an edit whose changes map each
    // file URI to an array of text edits.
    const auto params = apply_edit_params(plan);
    EXPECT_FALSE(params.contains("label"));
    EXPECT_EQ(params["edit"]["changes"][story_uri("a.tw")][0]["range"]["end"]["character"], 21);
    EXPECT_EQ(params["edit"]["changes"][story_uri("b.tw")][0]["newText"], b[0].new_text);
}

TEST(PositionUpdates, EachFailingUpdateBecomesOneErrorAndTheOthersGoAhead) {
    state::StateLock lock;
    tolm_test::load_story(lock, StoryFormat::SugarCube,
                          {{"a.tw", ":: Here\nx\n:: Moved\ny\n"}, {"b.tw", ":: Dup\n"}, {"c.tw", ":: Dup\n"}});
    {
        auto state = lock.write();
        // c.tw also defines "Dup". Without its text, any lookup there would add an error to the
        // list checked below.
        state->open_documents.erase(story_uri("c.tw"));
        // The editor's text no longer holds the header of "Moved".
        state->open_documents[story_uri("a.tw")] = ":: Here\nx\n::Renamed\ny\n";
    }
    // Passage names match by exact case: "here" fails while "Here" succeeds.
    const auto plan = plan_position_updates(
        *lock.read(), {update("Nowhere", 0, 0), update("here", 0, 0), update("Moved", 0, 0), update("Dup", 3, 4),
                       update("Here", 1, 1)});
    // Errors come in the order of the updates. "Moved" gets a different message because the
    // workspace still knows the passage, and only the search in the current text fails.
    EXPECT_EQ(plan.errors, (std::vector<std::string>{
                               "Passage 'Nowhere' not found in workspace",
                               "Passage 'here' not found in workspace",
                               "Could not find header line for passage 'Moved' in file " + story_uri("a.tw"),
                           }));
    // Five updates less three errors leaves "Dup" and "Here".
    EXPECT_EQ(plan.updated_count, 2u);
    // "Dup" is looked up in the first file that defines it only.
    EXPECT_EQ(plan.edits.at(story_uri("b.tw")).size(), 1u);
    EXPECT_EQ(plan.edits.count(story_uri("c.tw")), 0u);

    lock.write()->open_documents.erase(story_uri("b.tw"));
    const auto missing = plan_position_updates(*lock.read(), {update("Dup", 0, 0)});
    EXPECT_EQ(missing.errors,
              std::vector<std::string>{"File text not available for passage 'Dup' (" + story_uri("b.tw") + ")"});
}

// Stands in for the editor: run() passes a callback that counts the calls, records the parameters
// and returns a prepared reply.
class UpdatePositionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        tolm_test::load_story(lock, StoryFormat::SugarCube, {{"a.tw", kText}});
    }
    lsp_ext::TolmUpdatePositionsResponse run(std::vector<lsp_ext::TolmPositionUpdate> updates, jsonrpc::Reply reply) {
        // Reset here so that calls counts a single run; sent is not cleared and keeps the
        // parameters of the last request made.
        calls = 0;
        return tolm_update_positions(
            lock,
            [&](const nlohmann::json& params) {
                // The callback captures run()'s own reply parameter by reference, so it can only
                // be used until run() returns.
                ++calls;
                sent = params;
                return reply;
            },
            {"", std::move(updates)});
    }
    const std::string kText = ":: Start {\"position\":\"1,1\"}\n[[Start]]\n";
    state::StateLock lock;
    int calls = 0;
    nlohmann::json sent;
};

TEST_F(UpdatePositionsTest, TheEditorsAnswerDecidesTheOutcome) {
    // The name in what is printed with each failed check, since all cases share one loop.
    struct Case {
        const char* what;
        jsonrpc::Reply reply;
        bool success;
        std::uint32_t count;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"applied", nlohmann::json{{"applied", true}}, true, 1, {}},
        {"refused with a reason", nlohmann::json{{"applied", false}, {"failureReason", "file is read-only"}}, false, 0,
         {"Failed to apply workspace edit: file is read-only"}},
        {"refused without a reason", nlohmann::json{{"applied", false}}, false, 0,
         {"Failed to apply workspace edit: edit not applied"}},
        {"error answer", jsonrpc::ResponseError::internal_error("boom"), false, 0,
         {"Failed to apply workspace edit: boom"}},
        {"unreadable answer", nlohmann::json(nullptr), false, 0,
         {"Failed to apply workspace edit: unreadable answer to workspace/applyEdit: null"}},
    };
    for (const auto& c : cases) {
        // The cases share one story. This works because no run changes the stored text, so each
        // one starts from position 1,1.
        const auto r = run({update("Start", 5, 6)}, c.reply);
        EXPECT_EQ(calls, 1) << c.what;
        EXPECT_EQ(r.success, c.success) << c.what;
        EXPECT_EQ(r.updated_count, c.count) << c.what;
        EXPECT_EQ(r.errors, c.errors) << c.what;
        EXPECT_EQ(sent["edit"]["changes"][story_uri("a.tw")][0]["newText"], ":: Start {\"position\":\"5,6\"}");
        // The server's text and graph follow the editor, not the request.
        EXPECT_EQ(lock.read()->open_documents.at(story_uri("a.tw")), kText) << c.what;
        // The story has a single passage, so node 0 is Start.
        const auto node = tolm_graph(lock, {}).nodes.at(0);
        EXPECT_EQ(node.position_x, 1.0) << c.what;
    }
}

TEST_F(UpdatePositionsTest, NothingToEditSendsNothing) {
    // The prepared refusal would make the run fail if the editor were asked, so success also shows
    // that the reply was not used.
    auto r = run({}, nlohmann::json{{"applied", false}});
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.updated_count, 0u);

    r = run({update("Missing", 0, 0)}, nlohmann::json{{"applied", true}});
    EXPECT_EQ(calls, 0);
    // Success needs an empty error list, even when there was no edit to refuse.
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.errors, std::vector<std::string>{"Passage 'Missing' not found in workspace"});

    // Per-passage errors and an applied edit: both reported.
    r = run({update("Missing", 0, 0), update("Start", 2, 2)}, nlohmann::json{{"applied", true}});
    EXPECT_EQ(calls, 1);
    // An applied edit does not hide the error for "Missing": success is false while the count
    // still reports the one passage that was moved.
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.updated_count, 1u);
    EXPECT_EQ(r.errors.size(), 1u);
}

}  // namespace
}  // namespace tolm_server::handlers::graph

namespace tolm_server::handlers::graph {
namespace {

// Texts from the graph view cannot break the header line: they stay JSON
// strings of the one metadata block and read back unchanged.
TEST(PositionUpdates, GroupAndColourTextsStayInsideTheMetadataBlock) {
    state::StateLock lock;
    tolm_test::load_story(lock, StoryFormat::SugarCube, {{"a.tw", ":: P [t]\nx\n"}});
    // Each text holds something that could upset the header: a line break, braces, quotes with
    // brackets, a lone backslash, or characters outside ASCII.
    for (const std::string text : {"line\nbreak", "a}b{c", "\"quoted\" [x]", "\\", "é ✓"}) {
        const auto plan = plan_position_updates(*lock.read(), {update("P", 1, 2, text, text)});
        ASSERT_EQ(plan.edits.size(), 1u);
        const std::string& line = plan.edits.begin()->second.at(0).new_text;
        // JSON writes the line break as a backslash and an n, so the header remains a single line.
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        // The name parser takes the header without its leading "::", while the metadata parser
        // below takes the full line.
        EXPECT_EQ(position::parse_passage_name_from_header(line.substr(2)), "P") << line;
        const auto meta = position::parse_passage_metadata_from_header(line);
        ASSERT_TRUE(meta) << line;
        EXPECT_EQ(meta->group, text);
        EXPECT_EQ(meta->color, text);
        EXPECT_EQ(meta->position, (std::pair<double, double>{1, 2}));
    }
}

}  // namespace
}  // namespace tolm_server::handlers::graph
