/*
 * Builds small stories from passages, runs the structural checks over them and compares the
 * findings with exact lists or with the kinds that matter. The passages of a test are grouped by
 * file, and the check helper files them in a fresh workspace, runs the engine and drops the
 * StoryData findings, so no state passes from one test to the next. Full comparisons depend on
 * order as well as wording: findings come grouped by check and, within a check, in the order the
 * passages were filed. The last test skips the workspace and calls the word counter directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "core/analysis/analysis_engine.hpp"
#include "core/editing/graph_surgery.hpp"
#include "core/graph/story_builders.hpp"
#include "core/workspace/workspace.hpp"

using namespace tolm_core::analysis;
using namespace tolm_core::graph;
using namespace tolm_test;
using tolm_core::workspace::Workspace;
using ::testing::IsEmpty;

namespace {

// One file as check() files it. Links resolved outside the passages' own link lists go in the last
// member, which defaults to empty so that most tests name just a URI and passages.
struct Doc {
    std::string uri;
    std::vector<Passage> passages;
    std::vector<tolm_core::editing::ResolvedLink> resolved = {};
};

// Files the documents in a workspace, as editing does, and runs the checks
// whose findings the editor is sent; the StoryData findings are left out
// (they are tested with the workspace).
std::vector<GraphDiagnostic> check(const std::vector<Doc>& docs, std::optional<std::string> format = std::nullopt) {
    Workspace ws(*tolm_core::uri::Url::parse("file:///"));
    ws.config.format = std::move(format);
    for (const auto& d : docs) {
        tolm_core::document::Document document;
        document.uri = d.uri;
        document.passages = d.passages;
        // Documents are filed in the order given, and tests that compare whole lists rely on it.
        // The passages were copied above because the docs are const, so a test can use its own
        // again.
        ws.apply_document_update(d.uri, std::move(document), d.resolved);
    }
    auto found = AnalysisEngine::analyze(ws);
    // Erasing keeps the remaining findings in their relative order, so callers can still compare
    // the engine's order exactly.
    std::erase_if(found, [](const GraphDiagnostic& d) {
        return d.kind == DiagnosticKind::MissingStoryData || d.kind == DiagnosticKind::DuplicateStoryData;
    });
    return found;
}

// Appends one text block per string and never joins them. Tests rely on the split, since words are
// counted block by block.
Passage with_text(Passage p, std::initializer_list<std::string> texts) {
    for (const auto& t : texts) p.blocks.push_back(TextBlock{t, {}});
    return p;
}

// Gives n one-letter words, each followed by white space: an ideographic space after the first of
// every three, a space and newline after the other two. Because the result ends in white space,
// text appended to it starts a new word: words(250) + "ha" holds 251.
std::string words(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += (i % 3 == 0 ? "w\u3000" : "w \n");
    return s;
}

GraphDiagnostic diag(std::string passage, std::string file, std::string message, DiagnosticKind kind) {
    return {std::move(passage), std::move(file), std::move(message), kind};
}

}  // namespace

TEST(StructuralChecks, ExactDiagnosticsInFixedOrder) {
    const std::string a = "file:///a.tw";
    const std::string b = "file:///b.tw";
    // Six links sit exactly at the threshold, so Start gets no complexity finding. They also make
    // the oddly named passages reachable, leaving just their names to report.
    Passage start = with_text(passage("Start", {"Missing", "Twice", " Spaced", "a|b->c", "[Box]", "Big"}), {"Hi"});
    Passage twice_a = with_text(passage("Twice", {"Start"}), {"x"});
    Passage twice_b = with_text(passage("Twice", {"Start"}), {"y"});
    Passage spaced = with_text(passage(" Spaced", {"Start"}), {"x"});
    Passage piped = with_text(passage("a|b->c", {"Start"}), {"x"});
    Passage boxed = with_text(passage("[Box]", {"Start"}), {"x"});
    // Neither block is over the limit alone; the finding needs the sum, 300 + 201 = 501.
    Passage big = with_text(passage("Big", {"Start"}), {words(300), words(201)});
    // An error block is not content: Orphan has one and is still expected to be reported as empty.
    Passage orphan = passage("Orphan");
    orphan.blocks.push_back(ErrorBlock{"<<oops", {}});
    Passage story_data = passage("StoryData");
    // Seven links are one over the threshold. None of the targets exists, so each gives a broken
    // link, yet Hub is not expected among the dead ends.
    Passage hub = with_text(passage("Hub", {"1", "2", "3", "4", "5", "6", "7"}), {"x"});
    hub.name = "Hub";

    // Grouped by check, then by filing order, so Orphan precedes Hub. The shared name Twice yields
    // a single finding, placed in the first file that uses it. StoryData is empty, unlinked and
    // without links, but must not appear at all.
    std::vector<GraphDiagnostic> expected = {
        diag("Start", a, "Link target 'Missing' not found in workspace", DiagnosticKind::BrokenLink),
        diag("Hub", b, "Link target '1' not found in workspace", DiagnosticKind::BrokenLink),
        diag("Hub", b, "Link target '2' not found in workspace", DiagnosticKind::BrokenLink),
        diag("Hub", b, "Link target '3' not found in workspace", DiagnosticKind::BrokenLink),
        diag("Hub", b, "Link target '4' not found in workspace", DiagnosticKind::BrokenLink),
        diag("Hub", b, "Link target '5' not found in workspace", DiagnosticKind::BrokenLink),
        diag("Hub", b, "Link target '6' not found in workspace", DiagnosticKind::BrokenLink),
        diag("Hub", b, "Link target '7' not found in workspace", DiagnosticKind::BrokenLink),
        diag("Orphan", b, "Passage 'Orphan' is unreachable from start passage 'Start'",
             DiagnosticKind::UnreachablePassage),
        diag("Hub", b, "Passage 'Hub' is unreachable from start passage 'Start'", DiagnosticKind::UnreachablePassage),
        diag("Twice", a, "Passage name 'Twice' is used 2 times; passage names should be unique",
             DiagnosticKind::DuplicatePassageName),
        diag("Orphan", b, "Passage 'Orphan' has no content", DiagnosticKind::EmptyPassage),
        diag("Orphan", b, "Passage 'Orphan' has no outgoing links (dead end)", DiagnosticKind::DeadEndPassage),
        diag(" Spaced", a, "Passage name ' Spaced' has leading or trailing whitespace",
             DiagnosticKind::InvalidPassageName),
        diag("a|b->c", a, "Passage name 'a|b->c' contains pipe (|), arrow (-> or <-) that may cause linking issues",
             DiagnosticKind::InvalidPassageName),
        diag("[Box]", a, "Passage name '[Box]' contains brackets that may cause linking issues",
             DiagnosticKind::InvalidPassageName),
        diag("Hub", b,
             "Passage 'Hub' has 7 outgoing links (threshold: 6); consider splitting into smaller passages",
             DiagnosticKind::ComplexPassage),
        diag("Big", a, "Passage 'Big' contains 501 words (threshold: 500); consider splitting into smaller passages",
             DiagnosticKind::LargePassage),
    };
    auto got = check({{a, {start, twice_a, spaced, piped, boxed, big}},
                      {b, {twice_b, story_data, orphan, hub}}});
    EXPECT_EQ(got, expected);
}

// The fewest bytes that hold the words: one-byte words parted by one
// space, in two text blocks. 501 words are one too many; 500 are not.
TEST(StructuralChecks, LargePassageIsFoundInTheLeastTextThatHoldsItsWords) {
    // Gives n words in 2n - 1 bytes with no space at either end, so 300 and 201 words take 599 +
    // 401 = 1000 bytes. The blocks meet at "w" and "w"; were they joined before counting, those
    // two would merge and the total would be 500.
    auto tight = [](std::size_t n) {
        std::string s = "w";
        for (std::size_t i = 1; i < n; ++i) s += " w";
        return s;
    };
    const std::string a = "file:///a.tw";
    // The first block holds 300 words, so these sizes give totals of 501 and 500, one on each side
    // of the limit.
    for (const std::size_t second : {201u, 200u}) {
        Passage start = with_text(passage("Start", {"Tight"}), {"Hi"});
        Passage words_only = with_text(passage("Tight", {"Start"}), {tight(300), tight(second)});
        auto got = check({{a, {start, words_only}}});
        std::erase_if(got, [](const GraphDiagnostic& d) { return d.kind != DiagnosticKind::LargePassage; });
        if (second == 201u) {
            EXPECT_EQ(got, (std::vector<GraphDiagnostic>{diag(
                               "Tight", a,
                               "Passage 'Tight' contains 501 words (threshold: 500); consider splitting into smaller "
                               "passages",
                               DiagnosticKind::LargePassage)}));
        } else {
            EXPECT_THAT(got, IsEmpty());
        }
    }
}

// SugarCube's link markup names a passage whose brackets balance
// ("[[Shop [Event]]]"); in other formats, and unbalanced, brackets may keep
// links from naming it.
TEST(StructuralChecks, BracketsInNamesAreFlaggedWhereLinksCannotNameThem) {
    struct Case {
        std::optional<std::string> format;
        std::string name;
        bool flagged;
    };
    // "A]b[" has one bracket of each sort but closes before it opens, so comparing the number of
    // each is not enough to call it balanced. "Shop [Event]" appears under two formats to show
    // that the format alone changes the result.
    const std::vector<Case> cases = {
        {"sugarcube", "Shop [Event]", false}, {"sugarcube", "[[Box]]", false}, {"sugarcube", "A]b[", true},
        {"sugarcube", "Open [", true},        {"harlowe", "Shop [Event]", true}, {std::nullopt, "[Box]", true},
    };
    for (const Case& c : cases) {
        const auto got = check({{"file:///n.tw", {with_text(passage("Start", {c.name}), {"x"}),
                                                  with_text(passage(c.name, {"Start"}), {"x"})}}},
                               c.format);
        // The message is matched too, because pipes, arrows and outer white space are reported
        // under the same kind.
        const auto flagged = std::count_if(got.begin(), got.end(), [](const GraphDiagnostic& d) {
            return d.kind == DiagnosticKind::InvalidPassageName &&
                   d.message.find("contains brackets") != std::string::npos;
        });
        // Comparing with 1 also shows that a name is reported once however many brackets it has,
        // as with "[Box]".
        EXPECT_EQ(flagged, c.flagged ? 1 : 0) << c.format.value_or("core") << " " << c.name;
    }
}

TEST(StructuralChecks, Thresholds) {
    const std::string f = "file:///t.tw";
    // Six links and 500 words both sit exactly on their limits, which must give no finding.
    Passage six = with_text(passage("Start", {"1", "2", "3", "4", "5", "6"}), {words(500)});
    std::vector<Passage> passages{six};
    // Each target exists, has text and links back to Start, so no other check has anything to
    // report and the whole result can be expected empty.
    for (const char* n : {"1", "2", "3", "4", "5", "6"}) passages.push_back(with_text(passage(n, {"Start"}), {"x"}));
    EXPECT_THAT(check({{f, passages}}), IsEmpty());

    // A word split across two text blocks counts once in each.
    Passage split = with_text(passage("Start", {"1", "2", "3", "4", "5", "6"}), {words(250) + "ha", "lf " + words(249)});
    // The blocks hold 250 + 1 and 1 + 249 words, 501 in all; with "ha" and "lf" read as one word
    // it would be 500 and go unreported.
    passages[0] = split;
    auto got = check({{f, passages}});
    // Stops the test here on a wrong count, so that the element below is not read from an empty
    // vector.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message,
              "Passage 'Start' contains 501 words (threshold: 500); consider splitting into smaller passages");
}

TEST(StructuralChecks, IncludedAndResolvedTargetsAreNoDeadEnds) {
    const std::string f = "file:///t.tw";
    Passage start = with_text(passage("Start", {"Piece", "Resolved"}), {"x"});
    // Turns the link to Piece into an include. Piece has no links of its own and must escape the
    // dead-end finding by being included.
    start.links[0].type_hint = EdgeType::Include;
    Passage broken_inc = with_text(passage("Other", {"Start"}), {"x"});
    link(broken_inc, "Absent", std::nullopt, EdgeType::Include);
    Passage piece = with_text(passage("Piece"), {"x"});
    Passage resolved = with_text(passage("Resolved"), {"x"});
    // Resolved has no links in its passage either; the resolved link filed with the document is
    // what leads it on to Start.
    auto got = check({{f,
                       {start, broken_inc, piece, resolved},
                       {tolm_core::editing::ResolvedLink{"Resolved", std::nullopt, "Start", std::nullopt}}}});
    // Looks at dead ends alone, because this story has other faults: the target Absent does not
    // exist and nothing links to Other.
    for (const auto& d : got) EXPECT_NE(d.kind, DiagnosticKind::DeadEndPassage) << d.message;
}

// A hook holding the bare name of no passage leads nowhere; one naming a
// passage does, and so does a link to a web address.
TEST(StructuralChecks, BareNameHooksCountAsLinksOnlyWhereTheirPassageExists) {
    const std::string f = "file:///h.tw";
    // Makes a passage whose sole link counts only if its target exists, so that link alone decides
    // whether the passage is a dead end.
    const auto hooked = [](std::string name, std::string target) {
        Passage p = with_text(passage(std::move(name)), {"x"});
        p.links.push_back(Link{.target = std::move(target), .only_if_passage_exists = true});
        return p;
    };
    Passage start = with_text(passage("Start", {"Yes", "No", "Web"}), {"x"});
    Passage web = with_text(passage("Web", {"https://example.com"}), {"x"});
    auto got = check({{f, {start, hooked("Yes", "Start"), hooked("No", "Nothing"), web}}});
    std::vector<std::string> dead_ends;
    for (const auto& d : got) {
        if (d.kind == DiagnosticKind::DeadEndPassage) dead_ends.push_back(d.passage);
    }
    EXPECT_EQ(dead_ends, std::vector<std::string>{"No"});
}

TEST(StructuralChecks, StartWithoutChoices) {
    const std::string f = "file:///s.tw";
    // With text but no links, Start gets two findings, the general dead end first and then the one
    // kept for the start passage.
    auto got = check({{f, {with_text(passage("Start"), {"The end."})}}});
    EXPECT_EQ(got, (std::vector{
                       diag("Start", f, "Passage 'Start' has no outgoing links (dead end)",
                            DiagnosticKind::DeadEndPassage),
                       diag("Start", f, "Start passage 'Start' has no outgoing links; the story has no player choices",
                            DiagnosticKind::MissingStartLink),
                   }));
    // No passage of the start name: nothing about it, and nothing is
    // unreachable from a start that is not there.
    EXPECT_THAT(check({{f, {with_text(passage("Begin", {"Begin"}), {"x"})}}}), IsEmpty());
}

TEST(StructuralChecks, SpecialAndMetadataPassagesSkipOrdinaryChecks) {
    const std::string f = "file:///s.tw";
    // Seven links, one over the limit, and a pipe in the name: both are still reported for a
    // special passage. That nothing links to Init is not.
    Passage init = special_passage("Init|x", SpecialPassageBehaviorKind::Startup,
                                   {"Start", "a", "b", "c", "d", "e", "f"});
    Passage data = passage("StoryData");
    Passage data2 = passage("StoryData");
    // Start links to itself so that it is no dead end. The two StoryData passages must not be
    // reported as a duplicate passage name; check() removes only the separate StoryData kinds.
    auto got = check({{f, {with_text(passage("Start", {"Start"}), {"x"}), init, data, data2}}});
    std::vector<DiagnosticKind> kinds;
    for (const auto& d : got) {
        // Init's targets "a" to "f" do not exist, so broken links are left out of the comparison.
        if (d.kind != DiagnosticKind::BrokenLink) kinds.push_back(d.kind);
    }
    EXPECT_EQ(kinds, (std::vector{DiagnosticKind::InvalidPassageName, DiagnosticKind::ComplexPassage}));
}

TEST(StructuralChecks, WordCountsSplitAtUnicodeWhiteSpace) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},
        {" \t\r\n\v\f", 0},
        {"one", 1},
        {"  one\ttwo\r\nthree\vfour\ffive ", 5},
        {"caf\u00e9 na\u00efve", 2},
        {"a\u00a0b\u2003c\u3000d\u0085e", 5},  // no-break, em and ideographic spaces, next line
        {"a\u200bb", 1},                       // a zero-width space is no white space
        {"\xff\xfe x", 2},                     // invalid bytes form a word of their own
        {"x\x1fy", 1},                         // control characters below tab are not white space
    };
    for (const auto& [text, expected] : cases) {
        // The text is filed twice to show that counting starts afresh in each block: "one" gives
        // 2, where joined text would give a single word.
        const Passage p = with_text(passage("P", {}), {text, text});
        EXPECT_EQ(word_count(p), 2 * expected) << text;
    }
    Passage mixed = with_text(passage("P", {}), {"two words"});
    mixed.blocks.push_back(MacroBlock{"set", "$x to 1", {}});
    EXPECT_EQ(word_count(mixed), 2u);  // only raw-text blocks count
}
