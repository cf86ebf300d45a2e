// "tolm/variableFlow", "tolm/watchVariables" and "tolm/passageDiagnostics"
// over parsed stories.
#include "server/handlers/variables.hpp"

#include <gtest/gtest.h>

#include "server/handlers/passage_diagnostics.hpp"
#include "server/lsp_ext/results_variables_write.hpp"
#include "story_state.hpp"

namespace tolm_server::handlers {
namespace {

using tolm_core::passage::StoryFormat;
using tolm_test::story_uri;

const std::string kSugarCube =
    ":: StoryData\n{\"ifid\": \"X\", \"format\": \"SugarCube\", \"start\": \"Begin\"}\n"
    ":: StoryInit\n<<set $gold to 1>>\n"
    ":: Begin\n$hp $hp <<set $hp to 3>> $hp $gold <<set _t to 1>>\n_t [[Next]] [[Gone]] [[Next]]\n"
    ":: Next\n<<set $hero to {name: \"Ann\"}>>$hero.name $hp\n"
    ":: Island\n<<set $list to []>><<print $list.length>> [[Island]]\n";

// Keeps order and duplicates, since some lists hold one entry per occurrence and the tests count
// them.
std::vector<std::string> names(const std::vector<lsp_ext::TolmWatchVariable>& list) {
    std::vector<std::string> out;
    for (const auto& v : list) out.push_back(v.name);
    return out;
}

class VariablesTest : public ::testing::Test {
protected:
    // Each test loads its own copy of the story. load_story gives up its write guard on return,
    // before a handler is called with the lock.
    void SetUp() override { tolm_test::load_story(lock, StoryFormat::SugarCube, {{"a.tw", kSugarCube}}); }
    // No filter lists every tracked variable, while an empty filter list lets nothing through.
    lsp_ext::TolmWatchVariablesResponse watch(std::string passage,
                                              std::optional<std::vector<std::string>> filter = std::nullopt) {
        return variables::tolm_watch_variables(lock, {"", std::move(passage), std::move(filter)});
    }
    state::StateLock lock;
};

// The request names a variable that does not exist and still gets the whole tree. The variables
// come sorted by name, which the fixed indexes 0, 1 and 3 below rely on.
TEST_F(VariablesTest, VariableFlowIsTheWholeTree) {
    const auto flow = variables::tolm_variable_flow(lock, {"", std::string("$nothing")});
    std::vector<std::string> vars;
    for (const auto& v : flow.variables) vars.push_back(v.name);
    EXPECT_EQ(vars, (std::vector<std::string>{"$gold", "$hero", "$hp", "$list"}));

    const auto& gold = flow.variables[0];
    // StoryInit writes $gold, which is what makes it initialized at the start.
    EXPECT_TRUE(gold.initialized_at_start);
    EXPECT_EQ(gold.state_path, "State.variables.gold");
    EXPECT_EQ(gold.kind, "unknown");
    ASSERT_EQ(gold.written_in.size(), 1u);
    EXPECT_EQ(gold.written_in[0].passage_name, "StoryInit");
    EXPECT_EQ(gold.written_in[0].file_uri, story_uri("a.tw"));
    EXPECT_EQ(gold.written_in[0].line, 3u);
    ASSERT_TRUE(gold.written_in[0].span);
    // The span's first value is an offset into the whole file text, not into the passage, and
    // points at the "$".
    EXPECT_EQ(kSugarCube.substr(gold.written_in[0].span->first, 5), "$gold");

    const auto& hero = flow.variables[1];
    EXPECT_EQ(hero.kind, "object");
    ASSERT_EQ(hero.properties.size(), 1u);
    EXPECT_EQ(hero.properties[0].full_name, "$hero.name");
    EXPECT_EQ(hero.properties[0].state_path, "State.variables.hero.name");
    EXPECT_FALSE(hero.properties[0].coverage.has_value());
    EXPECT_EQ(flow.variables[3].kind, "array");
    EXPECT_FALSE(flow.variables[3].element_shape.has_value());
    jsonrpc::JsonWriter out;
    // Written out, two absent values differ: coverage is left out of the object, while
    // element_shape is written as null. Looking at the struct alone would not show this.
    lsp_ext::write_json(out, flow);
    const auto json = nlohmann::json::parse(out.take().text);
    EXPECT_FALSE(json["variables"][1]["properties"][0].contains("coverage"));
    EXPECT_TRUE(json["variables"][3]["element_shape"].is_null());
}

TEST_F(VariablesTest, WatchListsOfOnePassage) {
    auto w = watch("Begin");
    EXPECT_EQ(w.at_passage, "Begin");
    // $hp is missing here because Begin itself is the first to write it; $gold arrives from
    // StoryInit.
    EXPECT_EQ(names(w.initialized_at_entry), std::vector<std::string>{"$gold"});
    EXPECT_EQ(names(w.written_in_passage), std::vector<std::string>{"$hp"});
    EXPECT_EQ(w.written_in_passage[0].last_written_in, "Begin");
    auto reads = names(w.read_in_passage);
    std::sort(reads.begin(), reads.end());
    // One entry per read: "$hp $hp", the set, then "$hp $gold" gives three of $hp and one of
    // $gold. The temporary _t is not listed.
    EXPECT_EQ(reads, (std::vector<std::string>{"$gold", "$hp", "$hp", "$hp"}));
    // Two reads before the write: each listed; the read after it is not.
    EXPECT_EQ(names(w.potentially_uninitialized), (std::vector<std::string>{"$hp", "$hp"}));
    for (const auto& v : w.read_in_passage) {
        EXPECT_FALSE(v.is_temporary);
        EXPECT_EQ(v.file_uri, story_uri("a.tw"));
        EXPECT_FALSE(v.last_written_in.has_value());
    }

    // $gold is also set on entry to Next, but the filter drops it. $hero is first written inside
    // Next, so of the two names asked for just $hp remains.
    auto next = watch("Next", std::vector<std::string>{"$hp", "$hero"});
    auto entry = names(next.initialized_at_entry);
    std::sort(entry.begin(), entry.end());
    EXPECT_EQ(entry, std::vector<std::string>{"$hp"});
    // The loop below would pass on an empty list, so there must be at least one entry.
    ASSERT_FALSE(next.written_in_passage.empty());
    for (const auto& v : next.written_in_passage) EXPECT_EQ(v.name, "$hero");
    // Next reads $hp, which Begin has written on the way, and $hero after its own write.
    EXPECT_TRUE(next.potentially_uninitialized.empty());

    const auto none = watch("Begin", std::vector<std::string>{});
    EXPECT_TRUE(none.initialized_at_entry.empty() && none.written_in_passage.empty() &&
                none.read_in_passage.empty() && none.potentially_uninitialized.empty());
    // Passage names are matched by case: "begin" is echoed back with empty lists, not taken for
    // Begin.
    const auto unknown = watch("begin");
    EXPECT_EQ(unknown.at_passage, "begin");
    EXPECT_TRUE(unknown.read_in_passage.empty() && unknown.written_in_passage.empty());
}

// The variable tree stays empty for these four formats, and passage diagnostics list no variables
// for them. The watch lists are filled for Harlowe and Snowman alone, as the last field says.
TEST(VariablesByFormat, OnlyTrackingFormatsAnswerAndOnlySugarCubeHasATree) {
    struct Case {
        StoryFormat format;
        std::string text;
        bool watches;
    };
    const std::vector<Case> cases = {
        {StoryFormat::Harlowe, ":: Start\n$gold (set: $gold to 1)\n", true},
        {StoryFormat::Snowman, ":: Start\n<%= s.gold %><% s.gold = 1 %>\n", true},
        {StoryFormat::Chapbook, ":: Start\ngold: 1\n--\n{gold}\n", false},
        {StoryFormat::Core, ":: Start\nText\n", false},
    };
    for (const auto& c : cases) {
        state::StateLock lock;
        tolm_test::load_story(lock, c.format, {{"a.tw", c.text}});
        const auto name = tolm_core::passage::to_string(c.format);
        EXPECT_TRUE(variables::tolm_variable_flow(lock, {}).variables.empty()) << name;
        const auto w = variables::tolm_watch_variables(lock, {"", "Start", std::nullopt});
        EXPECT_EQ(!w.written_in_passage.empty(), c.watches) << name;
        const auto d = passage_diagnostics::tolm_passage_diagnostics(lock, {"", "Start"});
        EXPECT_EQ(d.file_uri, story_uri("a.tw")) << name;
        EXPECT_TRUE(d.variable_references.empty() && d.temporary_variables.empty()) << name;
    }
}

TEST_F(VariablesTest, PassageDiagnosticsOfOnePassage) {
    const auto d = passage_diagnostics::tolm_passage_diagnostics(lock, {"", "Begin"});
    EXPECT_EQ(d.passage_name, "Begin");
    EXPECT_EQ(d.file_uri, story_uri("a.tw"));
    EXPECT_TRUE(d.is_reachable);
    EXPECT_FALSE(d.is_special || d.is_metadata);
    // Links come in text order: Next, Gone, Next. The fixed indexes below depend on it.
    ASSERT_EQ(d.outgoing_links.size(), 3u);  // repeated links repeat
    EXPECT_EQ(d.outgoing_links[1].passage_name, "Gone");
    EXPECT_FALSE(d.outgoing_links[1].target_exists);
    EXPECT_TRUE(d.outgoing_links[2].target_exists);
    // Being named as the start in StoryData does not count as an incoming link.
    EXPECT_TRUE(d.incoming_links.empty());
    bool broken = false;
    // Other kinds of diagnostics may be present; one broken link is enough.
    for (const auto& diag : d.diagnostics) broken |= diag.kind == "BrokenLink";
    EXPECT_TRUE(broken);

    // References by line, then name; the temporary variable on its own.
    std::vector<std::pair<std::uint32_t, std::string>> refs;
    for (const auto& r : d.variable_references) refs.emplace_back(r.line, r.variable_name);
    EXPECT_TRUE(std::is_sorted(refs.begin(), refs.end())) << ::testing::PrintToString(refs);
    EXPECT_EQ(refs.size(), 5u);
    EXPECT_EQ(refs.front(), (std::pair<std::uint32_t, std::string>{5, "$gold"}));
    for (const auto& r : d.variable_references) {
        // Both ends must be there before the start is dereferenced.
        ASSERT_TRUE(r.span_start && r.span_end);
        EXPECT_EQ(kSugarCube.substr(*r.span_start, r.variable_name.size()), r.variable_name);
    }
    ASSERT_EQ(d.temporary_variables.size(), 1u);
    EXPECT_EQ(d.temporary_variables[0].name, "_t");
    EXPECT_EQ(d.temporary_variables[0].write_count, 1u);
    EXPECT_EQ(d.temporary_variables[0].read_count, 1u);

    const auto island = passage_diagnostics::tolm_passage_diagnostics(lock, {"", "Island"});
    EXPECT_FALSE(island.is_reachable);
    ASSERT_EQ(island.incoming_links.size(), 1u);  // its own link to itself
    EXPECT_EQ(island.incoming_links[0].passage_name, "Island");
    const auto next = passage_diagnostics::tolm_passage_diagnostics(lock, {"", "Next"});
    EXPECT_EQ(next.incoming_links.size(), 2u);  // two links from Begin

    // StoryData counts as reachable although no link leads to it.
    const auto data = passage_diagnostics::tolm_passage_diagnostics(lock, {"", "StoryData"});
    EXPECT_TRUE(data.is_metadata && data.is_special && data.is_reachable);

    // An unknown name still gets an ordinary answer: the name as asked, an empty file address and
    // one NotFound diagnostic.
    const auto missing = passage_diagnostics::tolm_passage_diagnostics(lock, {"", "begin"});
    EXPECT_EQ(missing.passage_name, "begin");
    EXPECT_EQ(missing.file_uri, "");
    EXPECT_FALSE(missing.is_reachable);
    ASSERT_EQ(missing.diagnostics.size(), 1u);
    EXPECT_EQ(missing.diagnostics[0].kind, "NotFound");
    EXPECT_EQ(missing.diagnostics[0].message, "Passage 'begin' not found in workspace");
    EXPECT_TRUE(missing.outgoing_links.empty() && missing.variable_references.empty());
}

}  // namespace
}  // namespace tolm_server::handlers
