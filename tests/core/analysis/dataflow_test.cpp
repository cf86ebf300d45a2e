#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

#include "core/analysis/analysis_engine.hpp"
#include "core/analysis/variable_flow.hpp"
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

PassageGraph graph_of(const std::vector<Passage>& passages) {
    PassageGraph graph;
    tolm_core::editing::graph_surgery(graph, {}, passages, "file:///d.tw", {});
    graph.recheck_broken_links();
    return graph;
}

Flow run(const std::vector<Passage>& passages, VarNameSet extra_seed = {}, std::string_view start = "Start") {
    Flow f;
    f.graph = graph_of(passages);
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

// Cycles keep what every way into them sets: a back edge that writes
// nothing new changes no passage's sets.
TEST(Dataflow, LoopsKeepWhatEveryWayInSets) {
    struct Case {
        const char* label;
        std::vector<Passage> loop;      // with the back edge
        std::vector<Passage> straight;  // the same story without it
    };
    auto story = [](bool back_edge, bool back_to_start) {
        Passage start = passage("Start", {"Hall"});
        write(start, "$name");
        Passage hall = passage("Hall", {"Room"});
        write(hall, "$lamp");
        Passage room = passage("Room", {"End"});
        read(room, "$gold");
        if (back_edge) link(room, back_to_start ? "Start" : "Hall");
        return std::vector<Passage>{start, hall, room, passage("End")};
    };
    const Case cases[] = {
        {"back to the loop's head", story(true, false), story(false, false)},
        {"back to the start", story(true, true), story(false, false)},
    };
    for (const auto& c : cases) {
        const auto looped = run(c.loop, {"$gold"});
        const auto straight = run(c.straight, {"$gold"});
        EXPECT_EQ(looped.states, straight.states) << c.label;
        EXPECT_THAT(looped.states.at("Room").initialized_at_entry, UnorderedElementsAre("$gold", "$name", "$lamp"))
            << c.label;
    }

    // A way into the loop that skips a write takes that variable out, all
    // round the loop.
    Passage start = passage("Start", {"Hall", "Side"});
    Passage side = passage("Side", {"Room"});
    Passage hall = passage("Hall", {"Room"});
    write(hall, "$lamp");
    Passage room = passage("Room", {"Hall"});
    write(room, "$key");
    auto f = run({start, side, hall, room}, {"$gold"});
    EXPECT_THAT(f.states.at("Room").initialized_at_entry, UnorderedElementsAre("$gold"));
    EXPECT_THAT(f.states.at("Hall").initialized_at_entry, UnorderedElementsAre("$gold"));
    EXPECT_THAT(f.states.at("Hall").initialized_at_exit, UnorderedElementsAre("$gold", "$lamp"));
}

// Passages the walk from the start does not reach enter with the seed and
// pass their own writes on as any passage does; the special passages that
// set the seed up (by contributing variables or running before the story)
// enter with nothing. A passage shown from a special one (a caption's link)
// can be entered with no more than the seed.
TEST(Dataflow, PassagesOffTheWalkFromTheStartEnterWithTheSeed) {
    using K = SpecialPassageBehaviorKind;
    Passage start = passage("Start", {"Shop"});
    Passage shop = passage("Shop", {"Stats"});
    write(shop, "$gold");
    Passage orphan = passage("Orphan", {"Beyond"});
    write(orphan, "$x");
    Passage init = special_passage("Init", K::Startup, {"Start"});
    init.special_def->contributes_variables = true;
    write(init, "$hp");
    Passage caption = special_passage("Caption", K::Chrome, {"Stats"});
    Passage script = special_passage("Script", K::ScriptInjection);
    Passage header = special_passage("Header", K::ChromeInterceptor);
    header.special_def->contributes_variables = true;
    write(header, "$turns");
    auto f = run({start, shop, passage("Stats"), orphan, passage("Beyond"), init, caption, script, header});
    EXPECT_THAT(f.states.at("Shop").initialized_at_entry, UnorderedElementsAre("$hp", "$turns"));
    EXPECT_THAT(f.states.at("Stats").initialized_at_entry, UnorderedElementsAre("$hp", "$turns"));
    EXPECT_THAT(f.states.at("Orphan").initialized_at_entry, UnorderedElementsAre("$hp", "$turns"));
    EXPECT_THAT(f.states.at("Orphan").initialized_at_exit, UnorderedElementsAre("$hp", "$turns", "$x"));
    EXPECT_THAT(f.states.at("Beyond").initialized_at_entry, UnorderedElementsAre("$hp", "$turns"));
    EXPECT_THAT(f.states.at("Caption").initialized_at_entry, UnorderedElementsAre("$hp", "$turns"));
    for (const char* setting_up : {"Init", "Script", "Header"}) {
        EXPECT_THAT(f.states.at(setting_up).initialized_at_entry, IsEmpty()) << setting_up;
    }
    EXPECT_THAT(f.states.at("Header").initialized_at_exit, UnorderedElementsAre("$turns"));
}

// Without a passage of the start's name the story may begin anywhere: every
// passage enters with the seed.
TEST(Dataflow, MissingStartEntersEveryPassageWithTheSeed) {
    Passage a = passage("A", {"B"});
    write(a, "$x");
    auto f = run({a, passage("B")}, {"$s"}, "Start");
    ASSERT_EQ(f.states.size(), 2u);
    EXPECT_THAT(f.states.at("A").initialized_at_exit, UnorderedElementsAre("$s", "$x"));
    EXPECT_THAT(f.states.at("B").initialized_at_entry, UnorderedElementsAre("$s"));
}

TEST(Dataflow, StopsAtTheIterationCapWithAWarning) {
    // Start -> W -> C1 -> C2 -> ... -> Cn, W writing $v1..$vk; and
    // Start -> E1 -> ... -> Ek with Ej -> Dj -> C1, Dj writing every $v but
    // $vj. The Dj are reached one step apart, each taking one more variable
    // out of C1's entry set, and each loss travels down the whole chain:
    // about k*n evaluations, more than 10 per node.
    constexpr int kVariables = 30;
    constexpr int kChain = 60;
    const auto v = [](int i) { return "$v" + std::to_string(i); };
    Passage start = passage("Start", {"W", "E1"});
    Passage w = passage("W", {"C1"});
    std::vector<Passage> story;
    for (int j = 1; j <= kVariables; ++j) {
        write(w, v(j));
        Passage e = passage("E" + std::to_string(j), {"D" + std::to_string(j)});
        if (j < kVariables) link(e, "E" + std::to_string(j + 1));
        Passage d = passage("D" + std::to_string(j), {"C1"});
        for (int i = 1; i <= kVariables; ++i) {
            if (i != j) write(d, v(i));
        }
        story.push_back(std::move(e));
        story.push_back(std::move(d));
    }
    for (int i = 1; i <= kChain; ++i) {
        Passage c = passage("C" + std::to_string(i));
        if (i < kChain) link(c, "C" + std::to_string(i + 1));
        story.push_back(std::move(c));
    }
    story.push_back(start);
    story.push_back(w);
    std::ostringstream log;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
    auto f = run(story, {"$seeded"});
    spdlog::set_default_logger(previous);
    const std::string text = log.str();
    const std::string warning = "Dataflow analysis exceeded max iterations (" +
                                std::to_string(10 * (2 + 2 * kVariables + kChain)) + ") — stopping";
    ASSERT_NE(text.find(warning), std::string::npos) << text;
    EXPECT_EQ(text.find(warning), text.rfind(warning));
    EXPECT_EQ(f.states.size(), static_cast<std::size_t>(2 + 2 * kVariables + kChain));
    // Sets not yet settled could claim too much: every passage falls back to
    // the seed on entry, plus its own writes on exit.
    EXPECT_THAT(f.states.at("C" + std::to_string(kChain)).initialized_at_entry, UnorderedElementsAre("$seeded"));
    EXPECT_THAT(f.states.at("D1").initialized_at_exit, ::testing::Contains(v(2)));
    EXPECT_THAT(f.states.at("Start").initialized_at_entry, UnorderedElementsAre("$seeded"));
}

namespace {

// The inputs of the propagation as the server takes them: each node's
// passage as it stands.
FlowGraph inputs_of(const PassageGraph& graph, const std::vector<Passage>& passages,
                    const std::vector<std::string_view>& seed, std::string_view start = "Start") {
    std::vector<const Passage*> by_node(graph.graph().node_bound(), nullptr);
    for (const auto& p : passages) by_node[*graph.node_index(p.name)] = &p;
    FlowPassages packed;
    for (const auto* p : by_node) packed.add(p);
    return make_flow_graph(graph, start, packed, seed);
}

}  // namespace

// The inputs compare equal exactly when the propagation would read the same:
// a read changes nothing, a write or a link does. Variables are numbered in
// byte order (capitals first), the order the editor shows them in.
TEST(Dataflow, FlowInputsCompareWhatThePropagationReads) {
    auto story = [](const char* written, bool extra_read, bool extra_link) {
        Passage start = passage("Start", {"Hall"});
        write(start, written);
        write(start, "$B");
        if (extra_read) read(start, "$other");
        Passage hall = passage("Hall");
        if (extra_link) link(hall, "Start");
        return std::vector<Passage>{start, hall};
    };
    const auto base = story("$a", false, false);
    const auto graph = graph_of(base);
    const FlowGraph inputs = inputs_of(graph, base, {"$seed"});
    EXPECT_EQ(inputs.variables, (std::vector<std::string>{"$B", "$a", "$seed"}));

    const auto read_more = story("$a", true, false);
    EXPECT_EQ(inputs_of(graph_of(read_more), read_more, {"$seed"}), inputs);
    const auto other_write = story("$c", false, false);
    EXPECT_NE(inputs_of(graph_of(other_write), other_write, {"$seed"}), inputs);
    const auto looped = story("$a", false, true);
    EXPECT_NE(inputs_of(graph_of(looped), looped, {"$seed"}), inputs);
    EXPECT_NE(inputs_of(graph, base, {}), inputs);
    EXPECT_NE(inputs_of(graph, base, {"$seed"}, "Hall"), inputs);

    // The compact result says what the map form says.
    const VariableFlow flow = solve_flow(inputs);
    const auto* hall = flow.find("Hall");
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(flow.names(hall->entry), (std::vector<std::string_view>{"$B", "$a", "$seed"}));
    EXPECT_EQ(flow.names(hall->entry, 2), (std::vector<std::string_view>{"$B", "$a"}));
    EXPECT_EQ(flow.find("Nowhere"), nullptr);
}

// A long chain of passages over a large seed, each passage setting one more
// variable: every passage enters with a set of its own, and the sets still
// take storage in proportion to the story, not passages times variables.
TEST(Dataflow, EntrySetsShareTheirStorage) {
    constexpr int kSeed = 1000;
    constexpr int kChain = 3000;
    std::vector<Passage> story;
    for (int i = 0; i < kChain; ++i) {
        Passage p = passage(i == 0 ? "Start" : "P" + std::to_string(i));
        if (i + 1 < kChain) link(p, "P" + std::to_string(i + 1));
        write(p, "$w" + std::to_string(i));
        story.push_back(std::move(p));
    }
    std::vector<std::string> seed_names;
    for (int v = 0; v < kSeed; ++v) seed_names.push_back("$s" + std::to_string(v));
    const std::vector<std::string_view> seed(seed_names.begin(), seed_names.end());
    const VariableFlow flow = solve_flow(inputs_of(graph_of(story), story, seed));
    const auto* last = flow.find("P" + std::to_string(kChain - 1));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(VarSetStore::size(last->entry), static_cast<std::size_t>(kSeed + kChain - 1));
    EXPECT_LE(flow.sets.node_count(), static_cast<std::size_t>(4 * kChain));
}
