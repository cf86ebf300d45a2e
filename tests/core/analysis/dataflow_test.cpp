#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

#include "core/analysis/analysis_engine.hpp"
#include "core/editing/graph_surgery.hpp"
#include "core/graph/story_builders.hpp"

using namespace tolm_core::analysis;
using namespace tolm_core::graph;
using namespace tolm_test;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

struct Flow {
    PassageGraph graph;
    PassageVarDataMap data;
    VarNameSet seed;
    PassageFlowMap states;
};

Flow run(const std::vector<Passage>& passages, VarNameSet extra_seed = {}, std::string_view start = "Start") {
    Flow f;
    tolm_core::editing::graph_surgery(f.graph, {}, passages, "file:///d.tw", {});
    f.graph.recheck_broken_links();
    std::vector<PassageRef> refs;
    for (const auto& p : passages) refs.push_back({"file:///d.tw", &p});
    f.data = AnalysisEngine::collect_passage_data(refs);
    f.seed = AnalysisEngine::collect_special_passage_initializers(f.data);
    f.seed.insert(extra_seed.begin(), extra_seed.end());
    f.states = AnalysisEngine::run_dataflow(f.graph, start, f.data, f.seed);
    return f;
}

}  // namespace

TEST(Dataflow, BranchingGraphIntersectsPaths) {
    // Start -> Left (sets $key, $lamp) -> Door; Start -> Right (sets $key, _tmp) -> Door -> End
    Passage start = passage("Start", {"Left", "Right"});
    write(start, "$name");
    Passage left = passage("Left", {"Door"});
    write(left, "$key");
    write(left, "$lamp");
    Passage right = passage("Right", {"Door"});
    write(right, "$key");
    write(right, "_tmp", /*temporary=*/true);
    read(right, "$lamp");
    Passage door = passage("Door", {"End"});
    Passage end = passage("End");
    write(end, "$done");
    auto f = run({start, left, right, door, end, passage("StoryData")}, {"$fmt"});

    EXPECT_FALSE(f.states.contains("StoryData"));
    EXPECT_FALSE(f.data.contains("StoryData"));
    EXPECT_THAT(f.states.at("Start").initialized_at_entry, UnorderedElementsAre("$fmt"));
    EXPECT_THAT(f.states.at("Start").initialized_at_exit, UnorderedElementsAre("$fmt", "$name"));
    EXPECT_THAT(f.states.at("Left").initialized_at_exit, UnorderedElementsAre("$fmt", "$name", "$key", "$lamp"));
    EXPECT_THAT(f.states.at("Right").initialized_at_exit, UnorderedElementsAre("$fmt", "$name", "$key"));
    EXPECT_THAT(f.states.at("Door").initialized_at_entry, UnorderedElementsAre("$fmt", "$name", "$key"));
    EXPECT_THAT(f.states.at("End").initialized_at_exit, UnorderedElementsAre("$fmt", "$name", "$key", "$done"));

    const auto& right_data = f.data.at("Right");
    EXPECT_THAT(right_data.writes, UnorderedElementsAre("$key"));
    EXPECT_THAT(right_data.reads, UnorderedElementsAre("$lamp"));
    EXPECT_EQ(right_data.var_ops.size(), 3u);
    EXPECT_TRUE(right_data.contributes_variables);
}

TEST(Dataflow, WritesPassOnThroughPassagesWithEmptyEntry) {
    // Nothing is set before A; A's own write still reaches B and C.
    Passage a = passage("A", {"B"});
    write(a, "$x");
    Passage quiet = passage("Quiet", {"C"});
    Passage b = passage("B", {"Quiet"});
    auto f = run({passage("Start", {"A"}), a, b, quiet, passage("C")});
    EXPECT_THAT(f.states.at("B").initialized_at_entry, UnorderedElementsAre("$x"));
    EXPECT_THAT(f.states.at("C").initialized_at_entry, UnorderedElementsAre("$x"));

    // A writer after a passage that sets nothing is still evaluated.
    Passage w = passage("W", {"After"});
    write(w, "$y");
    auto g = run({passage("Start", {"Empty"}), passage("Empty", {"W"}), w, passage("After")});
    EXPECT_THAT(g.states.at("After").initialized_at_entry, UnorderedElementsAre("$y"));
}

TEST(Dataflow, BackEdgeToStartKeepsOnlyTheSeed) {
    // Start -> Room -> Start: the first visit of Start knows only the seed,
    // so Room's write must not appear in Start's entry set.
    Passage start = passage("Start", {"Room"});
    Passage room = passage("Room", {"Start"});
    write(room, "$visited");
    auto f = run({start, room}, {"$seeded"});
    EXPECT_THAT(f.states.at("Start").initialized_at_entry, UnorderedElementsAre("$seeded"));
    EXPECT_THAT(f.states.at("Room").initialized_at_entry, UnorderedElementsAre("$seeded"));
    EXPECT_THAT(f.states.at("Room").initialized_at_exit, UnorderedElementsAre("$seeded", "$visited"));
}

TEST(Dataflow, SeedComesOnlyFromContributingSpecialPassages) {
    Passage init = special_passage("Init", SpecialPassageBehaviorKind::Startup);
    init.special_def->contributes_variables = true;
    write(init, "$hp");
    write(init, "_scratch", true);
    Passage quiet = special_passage("Quiet", SpecialPassageBehaviorKind::Startup);
    write(quiet, "$ignored");
    Passage ordinary = passage("Ordinary");
    write(ordinary, "$alsoIgnored");
    auto f = run({passage("Start"), init, quiet, ordinary});
    EXPECT_THAT(f.seed, UnorderedElementsAre("$hp"));
    EXPECT_FALSE(f.data.at("Quiet").contributes_variables);
}

TEST(Dataflow, MissingStartLeavesEverythingEmpty) {
    Passage a = passage("A", {"B"});
    write(a, "$x");
    auto f = run({a, passage("B")}, {"$s"}, "Start");
    ASSERT_EQ(f.states.size(), 2u);
    for (const auto& [name, state] : f.states) {
        EXPECT_THAT(state.initialized_at_entry, IsEmpty()) << name;
        EXPECT_THAT(state.initialized_at_exit, IsEmpty()) << name;
    }
}

TEST(Dataflow, StopsAtTheIterationCapWithAWarning) {
    // Start writes every variable and links to Cn..C1, which also form the
    // chain C1 -> C2 -> ... -> Cn. Evaluated Cn first, each round settles one
    // more chain member: about n*n/2 evaluations, more than 10 per node.
    constexpr int kCount = 30;
    std::vector<Passage> story{passage("Start")};
    for (int i = 1; i <= kCount; ++i) {
        const std::string name = "C" + std::to_string(i);
        write(story[0], "$v" + std::to_string(i));
        Passage c = passage(name);
        if (i < kCount) link(c, "C" + std::to_string(i + 1));
        write(c, "$v" + std::to_string(i));
        story.push_back(std::move(c));
    }
    for (int i = kCount; i >= 1; --i) link(story[0], "C" + std::to_string(i));
    std::ostringstream log;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
    auto f = run(story);
    spdlog::set_default_logger(previous);
    const std::string text = log.str();
    const std::string warning = "Dataflow analysis exceeded max iterations (310) — stopping";
    ASSERT_NE(text.find(warning), std::string::npos) << text;
    EXPECT_EQ(text.find(warning), text.rfind(warning));
    EXPECT_EQ(f.states.size(), static_cast<std::size_t>(kCount + 1));
}
