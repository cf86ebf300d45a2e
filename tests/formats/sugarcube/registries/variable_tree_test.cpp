/*
 * Checks how the variable tree stores and forgets accesses. Recording a dotted path creates a
 * chain of arena nodes, keyed by full path in path_index, with the direct access on the last node
 * and inherited copies on those above. Removing a file or passage drops its accesses, prunes nodes
 * left empty and puts their slots on a free list, so handles are valid only until the next
 * removal. Persistent variables hang under one fixed root, temporary ones under a root per
 * passage. The last tests cover passage positions and the removal of several files at once.
 */
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "formats/sugarcube/registries/variable_tree.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vt = tolm_formats::sugarcube::registries::variable_tree;
using vt::NO_NODE;
using vt::NodeId;
using vt::Span;
using vt::VarAccessKind;
using vt::VariableTree;

namespace {

// Arguments for one record_var call, meant for designated initializers. C++ wants those in
// declaration order, so moving a member here breaks the calls that name it. Members left out take
// the defaults: a persistent read in passage P of one file, at 0..0.
struct Rec {
    std::string name;
    std::string path;
    VarAccessKind kind = VarAccessKind::Read;
    std::string passage = "P";
    std::string file = "file:///a.tw";
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string body;
    std::vector<Span> segments;
    std::optional<Span> value;
    std::vector<Span> values;
    bool temporary = false;
};

void record(VariableTree& tree, const Rec& r) {
    tree.record_var(r.name, r.temporary, r.kind, r.passage, r.file, r.start, r.end, r.path, std::string_view(r.body),
                    r.segments, r.value, r.values);
}

// Uses find so that a missing key becomes NO_NODE. Tests rely on this to check that a path is gone
// as well as that it exists.
NodeId handle_of(const VariableTree& tree, const std::string& key) {
    auto it = tree.path_index().find(key);
    return it == tree.path_index().end() ? NO_NODE : it->second;
}

// A missing key passes NO_NODE on to the arena, which throws, so a wrong key ends the test with an
// exception instead of reading some other node.
const vt::VarArenaNode& node_at(const VariableTree& tree, const std::string& key) {
    return tree.arena().get(handle_of(tree, key));
}

}  // namespace

TEST(VariableTree, NewTreeHoldsOnlyThePersistentRoot) {
    VariableTree tree;
    // The root takes handle 0, so the first recorded variable gets 1. It has no entry in
    // path_index, and temporary roots appear only once a temporary name is recorded.
    ASSERT_EQ(tree.arena().nodes().size(), 1u);
    EXPECT_EQ(tree.root(), 0u);
    EXPECT_EQ(tree.arena().get(0).name, "<persistent>");
    EXPECT_FALSE(tree.arena().get(0).is_temporary);
    EXPECT_TRUE(tree.temp_roots().empty());
    EXPECT_TRUE(tree.path_index().empty());
}

TEST(VariableTree, NoNodeSentinelIsALogicError) {
    VariableTree tree;
    // A bare arena has no root, unlike the one inside a tree, so the check for an empty node list
    // further down is exact.
    vt::VarArena arena;
    try {
        (void)tree.arena().get(NO_NODE);
        // Reached only if nothing was thrown. FAIL returns from the test by default and does not
        // throw, so the handler below can't hide it.
        FAIL();
    } catch (const std::logic_error& e) {
        // The message is compared too, because std::out_of_range is also a std::logic_error and
        // would land in the same handler.
        EXPECT_EQ(std::string(e.what()),
                  "VarArena::get: called with NO_NODE sentinel \u2014 this indicates a logic bug where a "
                  "missing-node handle was used without checking");
    }
    try {
        arena.insert_child(NO_NODE, vt::VarArenaNode::make("x", false));
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("VarArena::get_mut: called with NO_NODE sentinel"), std::string::npos);
    }
    EXPECT_TRUE(arena.nodes().empty());  // refused before a slot was taken
    // An ordinary index past the end gives the narrower exception type, which keeps it apart from
    // misuse of the sentinel.
    EXPECT_THROW((void)arena.get(7), std::out_of_range);
}

TEST(VariableTree, ReadIsKeptByPruningAndItsSlotIsReusedAfterRemoval) {
    VariableTree tree;
    record(tree, {.name = "$a", .start = 0, .end = 2, .body = "$a"});
    // Pruning must leave a variable with an access alone and must not move it to another handle.
    tree.prune_dead_nodes();
    EXPECT_EQ(handle_of(tree, "$a"), 1u);
    EXPECT_EQ(tree.collect_file_uris(), std::set<std::string>{"file:///a.tw"});

    tree.remove_file("file:///a.tw");
    EXPECT_EQ(handle_of(tree, "$a"), NO_NODE);
    // Liveness is tracked apart from the slot's content, so a stale handle can still be read; ask
    // is_live before trusting what it holds.
    EXPECT_FALSE(tree.is_live(1));
    EXPECT_EQ(tree.arena().get(1).name, "$a");  // the slot keeps its content until reused
    EXPECT_TRUE(tree.collect_file_uris().empty());
    EXPECT_TRUE(tree.completion_names().empty());

    record(tree, {.name = "$b", .file = "file:///b.tw", .start = 0, .end = 2, .body = "$b"});
    EXPECT_EQ(handle_of(tree, "$b"), 1u);
    // Root plus one slot: $b took over handle 1 and the arena did not grow.
    EXPECT_EQ(tree.arena().nodes().size(), 2u);
}

TEST(VariableTree, FreedSlotsAreReusedLastFreedFirst) {
    VariableTree tree;
    record(tree, {.name = "$a", .file = "f1", .end = 2, .body = "$a"});  // handle 1
    record(tree, {.name = "$b", .file = "f2", .end = 2, .body = "$b"});  // handle 2
    tree.remove_file("f1");
    tree.remove_file("f2");
    record(tree, {.name = "$c", .file = "f3", .end = 2, .body = "$c"});
    record(tree, {.name = "$d", .file = "f3", .end = 2, .body = "$d"});
    // The free list works as a stack. Handle 1 was freed first and 2 second, so $c gets 2 and $d
    // gets 1, and the arena stays at three slots.
    EXPECT_EQ(handle_of(tree, "$c"), 2u);
    EXPECT_EQ(handle_of(tree, "$d"), 1u);
    EXPECT_EQ(tree.arena().nodes().size(), 3u);
}

TEST(VariableTree, PathWriteLeavesDirectAccessOnLeafAndInheritedCopiesAbove) {
    struct Case {
        const char* label;
        std::optional<Span> value;
        std::vector<Span> values;
        Span expect_b;
        Span expect_a;
    };
    // Body "<<set $a.b.c to 1>>": $a at 6..8, b at 9..10, c at 11..12.
    const Span access{6, 12};
    // An inherited copy takes its span from the first source that exists: the value span at the
    // node's own position, then the single value span, then the access itself. In the first row
    // position 0 goes to $a and 1 to b. The spans from 20 on lie apart from 0..19, so a mismatch
    // shows which source was used.
    const std::vector<Case> cases = {
        {"value spans", Span{0, 19}, {{20, 21}, {22, 23}, {24, 25}}, {22, 23}, {20, 21}},
        {"value span only", Span{0, 19}, {}, {0, 19}, {0, 19}},
        {"neither", std::nullopt, {}, access, access},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        VariableTree tree;
        record(tree, {.name = "$a", .path = "b.c", .kind = VarAccessKind::Write, .start = 6, .end = 12,
                      .body = "<<set $a.b.c to 1>>", .segments = {{6, 8}, {9, 10}, {11, 12}}, .value = c.value,
                      .values = c.values});
        // Keys are the variable name and the segments joined by dots, and each prefix has its own
        // node, which makes three keys for $a.b.c.
        const NodeId a = handle_of(tree, "$a"), b = handle_of(tree, "$a.b"), cc = handle_of(tree, "$a.b.c");
        ASSERT_NE(a, NO_NODE);
        ASSERT_NE(b, NO_NODE);
        ASSERT_NE(cc, NO_NODE);
        EXPECT_EQ(tree.path_index().size(), 3u);
        EXPECT_EQ(tree.arena().get(a).parent, tree.root());
        EXPECT_EQ(tree.arena().get(b).parent, a);
        EXPECT_EQ(tree.arena().get(cc).parent, b);

        const auto& cn = tree.arena().get(cc);
        // The leaf ignores the value spans: its access covers the full 6..12. Its reference covers
        // only its own segment, 11..12, and a direct write also adds a definition.
        ASSERT_EQ(cn.meta.accesses.size(), 1u);
        EXPECT_FALSE(cn.meta.accesses[0].inherited);
        EXPECT_EQ(cn.meta.accesses[0].span, access);
        EXPECT_EQ(cn.meta.nav.definitions.size(), 1u);
        ASSERT_EQ(cn.meta.nav.references.size(), 1u);
        EXPECT_EQ(cn.meta.nav.references[0].span, (Span{11, 12}));

        const auto& bn = tree.arena().get(b);
        ASSERT_EQ(bn.meta.accesses.size(), 1u);
        EXPECT_TRUE(bn.meta.accesses[0].inherited);
        EXPECT_EQ(bn.meta.accesses[0].span, c.expect_b);
        // An inherited write is no definition of the node above. It still leaves a reference to
        // that node's own segment, so b can be found at 9..10 and $a at 6..8.
        EXPECT_TRUE(bn.meta.nav.definitions.empty());
        ASSERT_EQ(bn.meta.nav.references.size(), 1u);
        EXPECT_EQ(bn.meta.nav.references[0].span, (Span{9, 10}));

        const auto& an = tree.arena().get(a);
        ASSERT_EQ(an.meta.accesses.size(), 1u);
        EXPECT_TRUE(an.meta.accesses[0].inherited);
        EXPECT_EQ(an.meta.accesses[0].span, c.expect_a);
        EXPECT_TRUE(an.meta.nav.definitions.empty());
        ASSERT_EQ(an.meta.nav.references.size(), 1u);
        EXPECT_EQ(an.meta.nav.references[0].span, (Span{6, 8}));
    }
}

TEST(VariableTree, RepeatedReadDuplicatesTheDirectAccessButNotTheInheritedCopy) {
    VariableTree tree;
    const Rec r{.name = "$a", .path = "b", .start = 0, .end = 4, .body = "$a.b", .segments = {{0, 2}, {3, 4}}};
    record(tree, r);
    record(tree, r);
    // Direct accesses are kept as often as they are recorded, while inherited copies are compared
    // with what the node already holds. Two equal reads thus give 2 on b but 1 on $a.
    EXPECT_EQ(node_at(tree, "$a.b").meta.accesses.size(), 2u);
    EXPECT_EQ(node_at(tree, "$a.b").meta.nav.references.size(), 2u);
    EXPECT_EQ(node_at(tree, "$a").meta.accesses.size(), 1u);
    EXPECT_EQ(node_at(tree, "$a").meta.nav.references.size(), 1u);
    // A different kind at the same span is another inherited copy.
    record(tree, {.name = "$a", .path = "b", .kind = VarAccessKind::Write, .start = 0, .end = 4, .body = "$a.b",
                  .segments = {{0, 2}, {3, 4}}});
    // The kind is part of the comparison for accesses but not for references: the write adds a
    // second copy on $a, while its segment 0..2 is already listed.
    EXPECT_EQ(node_at(tree, "$a").meta.accesses.size(), 2u);
    EXPECT_EQ(node_at(tree, "$a").meta.nav.references.size(), 1u);
}

TEST(VariableTree, DuplicateChecksSeeAccessesRecordedBeforeTheFirstPropertyAndAfterRemovals) {
    VariableTree tree;
    // The direct read is given the span 0..4, wider than $a itself, so that it equals the
    // inherited copy the path read would leave on $a.
    const Rec direct{.name = "$a", .start = 0, .end = 4, .body = "$a.b", .segments = {{0, 2}}};
    Rec path{.name = "$a", .path = "b", .start = 0, .end = 4, .body = "$a.b", .segments = {{0, 2}, {3, 4}}};
    record(tree, direct);
    record(tree, path);  // its inherited copy and location on $a are the direct ones
    EXPECT_EQ(node_at(tree, "$a").meta.accesses.size(), 1u);
    // The existing direct access wins: the copy is dropped, and the entry is not turned into an
    // inherited one.
    EXPECT_FALSE(node_at(tree, "$a").meta.accesses[0].inherited);
    EXPECT_EQ(node_at(tree, "$a").meta.nav.references.size(), 1u);

    tree.remove_file("file:///a.tw");
    path.file = "file:///b.tw";
    // The removal must also clear whatever the duplicate check remembers. A leftover entry could
    // suppress this copy and leave $a without an access.
    record(tree, path);  // nothing of a.tw is left to match
    ASSERT_EQ(node_at(tree, "$a").meta.accesses.size(), 1u);
    EXPECT_TRUE(node_at(tree, "$a").meta.accesses[0].inherited);
    record(tree, path);
    EXPECT_EQ(node_at(tree, "$a").meta.accesses.size(), 1u);
    EXPECT_EQ(node_at(tree, "$a").meta.nav.references.size(), 1u);
}

TEST(VariableTree, LineIsTheCountOfLineFeedsBeforeTheSpan) {
    VariableTree tree;
    const std::string body = "one\ntwo\n\n$x here";
    record(tree, {.name = "$x", .start = 9, .end = 11, .body = body});
    record(tree, {.name = "$y", .start = 500, .end = 502, .body = body});  // beyond the body: clamped
    record(tree, {.name = "$z", .start = 0, .end = 2, .body = body});
    // Lines count from 0. The line feeds at 3, 7 and 8 lie before $x at 9, which gives 3; an
    // offset past the end counts all of them, and offset 0 counts none.
    EXPECT_EQ(node_at(tree, "$x").meta.accesses[0].line, 3u);
    EXPECT_EQ(node_at(tree, "$y").meta.accesses[0].line, 3u);
    EXPECT_EQ(node_at(tree, "$z").meta.accesses[0].line, 0u);
}

TEST(VariableTree, TemporaryVariablesLiveUnderOneRootPerPassage) {
    VariableTree tree;
    record(tree, {.name = "_i", .passage = "Start", .end = 2, .body = "_i", .temporary = true});
    record(tree, {.name = "_i", .passage = "End", .end = 2, .body = "_i", .temporary = true});
    // The same name in two passages gives two roots and two separate variables. A temporary root
    // has no parent, and the persistent root gets no child from it.
    ASSERT_EQ(tree.temp_roots().size(), 2u);
    const NodeId start_root = tree.temp_roots().at("Start");
    const auto& root = tree.arena().get(start_root);
    EXPECT_EQ(root.name, "<temp:Start>");
    EXPECT_EQ(root.parent, NO_NODE);
    EXPECT_TRUE(root.is_temporary);
    EXPECT_EQ(tree.arena().get(tree.root()).first_child, NO_NODE);

    // A temporary key is a NUL, the passage, a colon and the path. The length must be given, since
    // a string built from the bare literal would stop at the NUL: 1 + 5 + 1 + 2 = 9. A passage
    // starting with a digit from 0 to 7 can't be written this way, as the octal escape would
    // swallow the digit.
    const std::string start_key("\0Start:_i", 9);
    const std::string end_key("\0End:_i", 7);
    ASSERT_NE(handle_of(tree, start_key), NO_NODE);
    ASSERT_NE(handle_of(tree, end_key), NO_NODE);
    EXPECT_NE(handle_of(tree, start_key), handle_of(tree, end_key));
    EXPECT_EQ(tree.arena().get(handle_of(tree, start_key)).parent, start_root);
    EXPECT_TRUE(tree.arena().get(handle_of(tree, start_key)).is_temporary);
}

TEST(VariableTree, EmptyPathSegmentsBecomeEmptyNamedNodes) {
    VariableTree tree;
    record(tree, {.name = "$a", .path = "x..y", .end = 7, .body = "$a.x..y"});
    // The path splits into x, an empty name and y, with the keys $a.x, $a.x. and $a.x..y. The
    // empty part keeps its own node, so no two different paths share a key.
    const NodeId leaf = handle_of(tree, "$a.x..y");
    ASSERT_NE(leaf, NO_NODE);
    const NodeId empty = handle_of(tree, "$a.x.");
    ASSERT_NE(empty, NO_NODE);
    EXPECT_EQ(tree.arena().get(empty).name, "");
    EXPECT_EQ(tree.arena().get(leaf).parent, empty);
    EXPECT_EQ(tree.arena().get(empty).parent, handle_of(tree, "$a.x"));
}

TEST(VariableTree, MarkSeeded) {
    VariableTree tree;
    tree.mark_seeded("$x");  // not recorded yet: ignored
    record(tree, {.name = "$x", .end = 2, .body = "$x"});
    EXPECT_FALSE(node_at(tree, "$x").seeded);
    tree.mark_seeded("$x");
    EXPECT_TRUE(node_at(tree, "$x").seeded);

    record(tree, {.name = "_t", .passage = "", .end = 2, .body = "_t", .temporary = true});
    // Seeding reaches persistent variables only. Even a temporary with the empty passage name,
    // whose key is a NUL followed by :_t, stays unmarked.
    tree.mark_seeded("_t");
    EXPECT_FALSE(node_at(tree, std::string("\0:_t", 4)).seeded);
}

TEST(VariableTree, RemovePassageDropsItsTemporaryScopeAndKeys) {
    VariableTree tree;
    record(tree, {.name = "_pos", .path = "x", .passage = "Start", .end = 6, .body = "_pos.x", .temporary = true});
    record(tree, {.name = "$g", .passage = "Start", .end = 2, .body = "$g"});
    record(tree, {.name = "$g", .passage = "Other", .end = 2, .body = "$g"});
    record(tree, {.name = "$only", .passage = "Start", .end = 5, .body = "$only"});
    // Six slots at this point: the persistent root, the temporary root of Start, _pos, x, $g and
    // $only.
    const std::size_t slots = tree.arena().nodes().size();

    tree.remove_passage("Start");
    EXPECT_TRUE(tree.temp_roots().empty());
    EXPECT_EQ(handle_of(tree, std::string("\0Start:_pos", 11)), NO_NODE);
    EXPECT_EQ(handle_of(tree, std::string("\0Start:_pos.x", 13)), NO_NODE);
    EXPECT_EQ(handle_of(tree, "$only"), NO_NODE);
    // $g survives because Other still uses it, but it loses the access from Start. Passage names
    // are held in the access as a reference that text() resolves.
    ASSERT_NE(handle_of(tree, "$g"), NO_NODE);
    ASSERT_EQ(node_at(tree, "$g").meta.accesses.size(), 1u);
    EXPECT_EQ(tree.text(node_at(tree, "$g").meta.accesses[0].passage), "Other");
    // temp root, _pos, x and $only are free for reuse.
    EXPECT_EQ(tree.arena().free_list().size(), 4u);
    // Pruning frees slots without shrinking the arena, so the handles of surviving nodes stay
    // valid.
    EXPECT_EQ(tree.arena().nodes().size(), slots);
}

TEST(VariableTree, RemoveFileKeepsOtherFilesAndPrunesOnlyEmptiedPaths) {
    VariableTree tree;
    record(tree, {.name = "$p", .path = "stats.hp", .file = "f1", .end = 11, .body = "$p.stats.hp",
                  .segments = {{0, 2}, {3, 8}, {9, 11}}});
    record(tree, {.name = "$p", .path = "name", .file = "f2", .end = 7, .body = "$p.name",
                  .segments = {{0, 2}, {3, 7}}});
    // Only f1 used stats and hp, so both nodes go, the emptied parent along with its leaf. $p
    // stays for the sake of name from f2.
    tree.remove_file("f1");
    EXPECT_EQ(handle_of(tree, "$p.stats"), NO_NODE);
    EXPECT_EQ(handle_of(tree, "$p.stats.hp"), NO_NODE);
    ASSERT_NE(handle_of(tree, "$p.name"), NO_NODE);
    EXPECT_EQ(tree.known_properties("$p"), std::set<std::string>{"name"});
    EXPECT_EQ(tree.collect_file_uris(), std::set<std::string>{"f2"});
    for (const auto& ref : node_at(tree, "$p").meta.nav.references) EXPECT_EQ(tree.text(ref.file), "f2");

    // Re-adding the file rebuilds the same paths.
    record(tree, {.name = "$p", .path = "stats.hp", .file = "f1", .end = 11, .body = "$p.stats.hp",
                  .segments = {{0, 2}, {3, 8}, {9, 11}}});
    EXPECT_EQ(tree.known_properties("$p"), (std::set<std::string>{"name", "stats"}));
    // One inherited copy per file: f2's was never touched, and f1's was added again after the
    // removal.
    EXPECT_EQ(node_at(tree, "$p").meta.accesses.size(), 2u);
    tree.remove_file("unknown");  // nothing happens
    EXPECT_EQ(tree.collect_file_uris(), (std::set<std::string>{"f1", "f2"}));
}

TEST(VariableTree, FullPruneMatchesTargetedRemoval) {
    VariableTree tree;
    record(tree, {.name = "$a", .path = "b.c", .file = "f1", .end = 6, .body = "$a.b.c"});
    record(tree, {.name = "$a", .file = "f2", .end = 2, .body = "$a"});
    tree.remove_file("f1");
    const auto keys_after_removal = tree.path_index().size();
    // The removal already pruned $a.b and $a.b.c, so the full pass must find nothing more to take.
    // $a keeps its direct read from f2 and is the one key left.
    tree.prune_dead_nodes();
    EXPECT_EQ(tree.path_index().size(), keys_after_removal);
    EXPECT_EQ(keys_after_removal, 1u);
    EXPECT_TRUE(tree.arena_node_is_alive(handle_of(tree, "$a")));
    // This query answers false for the sentinel and for a handle out of range, where arena().get
    // would throw.
    EXPECT_FALSE(tree.arena_node_is_alive(NO_NODE));
    EXPECT_FALSE(tree.arena_node_is_alive(999));
}

TEST(VariableTree, DeepPathsAreRecordedAndRemovedWithoutRecursion) {
    VariableTree tree;
    std::string path = "p";
    // Gives 20001 segments; the span list has one more entry for the variable itself.
    for (int i = 0; i < 20000; ++i) path += ".p";
    std::vector<Span> segments(20002, Span{0, 1});
    record(tree, {.name = "$deep", .path = path, .end = 10, .body = "$deep", .segments = segments});
    // Cut to the first 64 segments below the variable.
    EXPECT_EQ(tree.path_index().size(), 65u);
    // The span list is cut along with the path, to the variable and its 64 segments, so that spans
    // and nodes still match one to one.
    EXPECT_EQ(node_at(tree, "$deep").meta.accesses[0].segment_spans.size(), 65u);
    record(tree, {.name = "$wide", .path = std::string(5000, 'w') + ".x", .end = 10, .body = "$wide"});
    EXPECT_EQ(tree.known_properties("$wide").size(), 0u);  // the first segment alone is too long
    (void)tree.build_tree({});
    // Building the view above and removing the file here both have to get through the whole chain;
    // the result of the view is dropped because only its completion matters.
    tree.remove_file("file:///a.tw");
    EXPECT_TRUE(tree.path_index().empty());
}

TEST(VariableTree, ComputePassagePositions) {
    const auto map = vt::compute_passage_positions("::A [t]\nx\n:: B\n", "f");
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(vt::PassageKey{"f", "A"}), (vt::PassagePosition{8, 1}));
    EXPECT_EQ(map.at(vt::PassageKey{"f", "B"}), (vt::PassagePosition{15, 3}));

    EXPECT_TRUE(vt::compute_passage_positions("", "f").empty());
    // A header with only tags or only metadata has no name and therefore gets no entry.
    EXPECT_TRUE(vt::compute_passage_positions(":: [tag]\n::{\"a\":1}\n", "f").empty());
    const auto last = vt::compute_passage_positions("x\n::End", "f");
    // With no line feed after the header, the body is empty and starts at the end of the text, 7.
    // Its line is still the one after the header.
    EXPECT_EQ(last.at(vt::PassageKey{"f", "End"}), (vt::PassagePosition{7, 2}));
    // Of two passages of one name the first counts, as in the story graph.
    const auto repeated = vt::compute_passage_positions("::A\n::A\n", "f");
    EXPECT_EQ(repeated.at(vt::PassageKey{"f", "A"}), (vt::PassagePosition{4, 1}));
}

// Forgetting several files at once leaves what forgetting them one by one
// leaves: the shared variable keeps only the other file's accesses, and a
// variable only the forgotten files used is gone.
TEST(VariableTree, ForgettingFilesTogetherEqualsOneByOne) {
    // Each file leaves two accesses on $gold: the direct read at 0..5 and the inherited copy of
    // the longer read at 0..11. Their spans differ, so neither is taken for a duplicate.
    const auto fill = [](VariableTree& tree) {
        for (const char* file : {"f1", "f2", "f3"}) {
            record(tree, {.name = "$gold", .file = file, .end = 5, .body = "$gold"});
            record(tree, {.name = "$gold", .path = "$gold.coins", .file = file, .end = 11, .body = "$gold.coins"});
        }
        record(tree, {.name = "$only", .file = "f2", .end = 5, .body = "$only"});
    };
    VariableTree together;
    fill(together);
    // A repeated name and an unknown one are mixed in; neither may change the result.
    together.remove_files({"f1", "f2", "f2", "unknown"});
    VariableTree apart;
    fill(apart);
    apart.remove_file("f1");
    apart.remove_file("f2");
    for (const VariableTree* tree : {&together, &apart}) {
        ASSERT_NE(handle_of(*tree, "$gold"), NO_NODE);
        for (const auto& access : node_at(*tree, "$gold").meta.accesses) EXPECT_EQ(tree->text(access.file), "f3");
        EXPECT_EQ(handle_of(*tree, "$only"), NO_NODE);
        EXPECT_EQ(tree->collect_file_uris(), std::set<std::string>{"f3"});
    }
    // Both trees keep the two accesses from f3. Comparing the counts also catches a batch removal
    // that drops too much, which the loop above would not notice.
    EXPECT_EQ(node_at(together, "$gold").meta.accesses.size(), node_at(apart, "$gold").meta.accesses.size());
    EXPECT_EQ(together.path_index().size(), apart.path_index().size());
}
