/*
 * Tests the workspace as a whole: storing documents under equivalent URIs, looking passages up by
 * name, settling the story format, checking StoryData and keeping the passage graph current.
 * Documents are built in memory and given to the workspace, then look-ups, diagnostics, log lines
 * or edges are compared. Two ways of updating appear: apply_document_update with
 * remove_document_and_update_graph, and replace_document with remove_document. They treat the
 * links into removed passages differently, so expectations for one do not carry over to the other.
 * The graph tests near the end compare each state with a rebuild from scratch.
 */
#include "core/workspace/workspace.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <random>
#include <tuple>

#include "core/analysis/analysis_engine.hpp"
#include "core/graph/story_builders.hpp"

namespace uri = tolm_core::uri;
namespace graph = tolm_core::graph;
namespace editing = tolm_core::editing;
namespace model = tolm_core::passage;
using namespace tolm_core::workspace;
using graph::DiagnosticKind;
using graph::EdgeType;
using graph::GraphDiagnostic;
using tolm_test::link;
using tolm_test::passage;
using tolm_test::special_passage;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

Workspace make_workspace() { return Workspace(*uri::Url::parse("file:///proj")); }

Document doc(std::string uri, std::vector<Passage> passages) {
    Document d;
    d.uri = std::move(uri);
    d.passages = std::move(passages);
    return d;
}

// The keys come in the map's own order, which the tests use to show that documents walk by URI and
// not by time of insertion.
std::vector<std::string> keys(const Workspace& ws) {
    std::vector<std::string> out;
    for (const auto& [key, d] : ws.document_map()) out.push_back(key);
    return out;
}

using EdgeDesc = std::tuple<std::string, std::string, std::string, EdgeType>;

// Every edge of the graph as (source, target, label, type).
std::vector<EdgeDesc> edges(const graph::PassageGraph& g) {
    // Goes through the outgoing edges of each named node, so an edge appears once, under its
    // source. Placeholders for missing targets have names too and are looked up the same way.
    std::vector<EdgeDesc> out;
    const auto& c = g.graph();
    for (const auto& name : g.passage_names()) {
        const auto n = *g.node_index(name);
        for (auto e = c.first_out(n); e != graph::kNoIndex; e = c.next_out(e)) {
            const auto& edge = c.edge(e);
            out.emplace_back(name, c.node(c.target(e)).name, edge.label.value_or(""), edge.edge_type);
        }
    }
    return out;
}

// Captures the default logger's output while alive.
class LogCapture {
public:
    // The previous logger is saved while the members are initialised, before the body replaces the
    // default. The buffer keeps the last 64 messages, and the pattern reduces a line to its level
    // and text, as in "warning Removing ...". The trace level lets messages of all severities
    // through. Create the capture before the calls whose output matters.
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)), previous_(spdlog::default_logger()) {
        auto logger = std::make_shared<spdlog::logger>("capture", sink_);
        logger->set_level(spdlog::level::trace);
        logger->set_pattern("%l %v");
        spdlog::set_default_logger(logger);
    }
    // Puts the saved logger back even when an ASSERT leaves the test early.
    ~LogCapture() { spdlog::set_default_logger(previous_); }
    std::vector<std::string> lines() const { return sink_->last_formatted(); }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

std::vector<std::string> lines_with(const std::vector<std::string>& lines, std::string_view needle) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
        // The formatter ends each message with a line break, which is cut off so that tests can
        // compare whole lines. For a line of nothing but breaks the search returns npos, and
        // adding one gives length 0.
        if (l.find(needle) != std::string::npos) out.push_back(l.substr(0, l.find_last_not_of("\r\n") + 1));
    }
    return out;
}

// The graph as names with node data and outgoing edges in adjacency order;
// equal graphs describe alike whatever their indices.
std::map<std::string, std::string> describe(const graph::PassageGraph& g) {
    // Keyed by name, so the order in which the nodes were created plays no part in the comparison.
    std::map<std::string, std::string> out;
    const auto& c = g.graph();
    for (const auto& name : g.passage_names()) {
        const auto n = *g.node_index(name);
        const auto& node = c.node(n);
        std::string text = node.file + (node.is_placeholder ? " placeholder" : "") + (node.is_special ? " special" : "");
        for (auto e = c.first_out(n); e != graph::kNoIndex; e = c.next_out(e)) {
            const auto& edge = c.edge(e);
            // An edge is written as target, label, type and saved type. With no label and no saved
            // type, an edge to B of type number 0 would read " -> B[|0|]".
            text += " -> " + c.node(c.target(e)).name + "[" + edge.label.value_or("") + "|" +
                    std::to_string(static_cast<int>(edge.edge_type)) + "|" +
                    (edge.saved_type ? std::to_string(static_cast<int>(*edge.saved_type)) : "") + "]";
        }
        out[name] = text;
    }
    // Kept in list order and not sorted: the first startup passage receives the upstream edges, so
    // a different order is a different graph.
    out["#startup"] = "";
    for (const auto& s : g.specials().startup) out["#startup"] += s + ",";
    return out;
}

// Builds the expected graph for a workspace. The documents and their dynamic links are loaded
// first and the graph is built once afterwards, so that a link finds its target whichever document
// holds it. Metadata is carried over since the start passage and the format affect the edges. The
// configuration is not carried over, so this suits only tests that leave it unset.
std::map<std::string, std::string> fresh(const Workspace& ws) {
    Workspace copy = make_workspace();
    copy.metadata = ws.metadata;
    for (const auto& d : ws.documents()) copy.insert_document(d);
    for (const auto& d : ws.documents()) {
        if (auto links = ws.dynamic_links(d.uri)) copy.set_dynamic_links(d.uri, *links);
    }
    copy.rebuild_graph({});
    return describe(copy.graph);
}

// Their order matters: a.tw walks before b.tw, so for a name in both files a.tw holds the first
// definition.
const std::string kA = "file:///proj/a.tw";
const std::string kB = "file:///proj/b.tw";

}  // namespace

// --- documents ---

TEST(WorkspaceDocuments, EquivalentUriReplacesStoredEntryOnce) {
    struct Case {
        std::string stored;
        std::string inserted;
        bool replaces;
    };
    // Equivalence goes by file path: escapes are decoded ("%6F" is "o"), doubled and trailing
    // slashes are ignored, and "localhost" equals no host. A URI that yields no path is equal only
    // to the same text, on whichever side it stands.
    const std::vector<Case> cases = {
        {"file:///proj/st%6Fry.tw", "file:///proj/story.tw", true},
        {"file:///proj//story.tw", "file:///proj/story.tw", true},
        {"file:///proj/story.tw/", "file:///proj/story.tw", true},
        {"file://localhost/proj/story.tw", "file:///proj/story.tw", true},
        {"file:///proj/My%20Story.tw", "file:///proj/My Story.tw", true},
        {"file:///proj/Story.tw", "file:///proj/story.tw", false},           // letter case counts
        {"file://server/proj/story.tw", "file:///proj/story.tw", false},     // remote host: no path
        {"untitled:story.tw", "file:///proj/story.tw", false},               // no hierarchical path
        {"file:///proj/story.tw", "file://server/proj/story.tw", false},     // new URI without a path
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored + " then " + c.inserted);
        LogCapture log;
        Workspace ws = make_workspace();
        EXPECT_FALSE(ws.insert_document(doc(c.stored, {passage("Old")})).has_value());
        // Nothing is returned even where the old document is replaced. The return value hands back
        // a document stored under the very same URI text, not one removed as equivalent; the
        // warning is the sign of that removal.
        EXPECT_FALSE(ws.insert_document(doc(c.inserted, {passage("New")})).has_value());
        const auto warnings = lines_with(log.lines(), "URI-equivalent");
        if (c.replaces) {
            // The new spelling becomes the key, so later look-ups have to use the URI as last
            // inserted.
            EXPECT_THAT(keys(ws), ElementsAre(c.inserted));
            EXPECT_THAT(warnings, ElementsAre("warning Removing URI-equivalent document: " + c.stored +
                                              " (canonical: " + c.inserted + ")"));
            EXPECT_FALSE(ws.find_passage("Old").has_value());
            EXPECT_EQ(ws.passage_count(), 1u);
        } else {
            EXPECT_EQ(ws.document_count(), 2u);
            EXPECT_THAT(warnings, IsEmpty());
        }
        // The same URI text again: the previous document comes back, nothing is logged.
        auto previous = ws.insert_document(doc(c.inserted, {passage("Newer")}));
        ASSERT_TRUE(previous.has_value());
        EXPECT_EQ(previous->passages.at(0).name, "New");
        // The count of warnings is unchanged, whether it was one or none.
        EXPECT_EQ(lines_with(log.lines(), "URI-equivalent").size(), warnings.size());
    }
}

TEST(WorkspaceDocuments, DuplicateNamesAcrossDocumentsAndFirstInWalkingOrder) {
    Workspace ws = make_workspace();
    ws.insert_document(doc("file:///proj/b.tw", {passage("Shared"), passage("B")}));
    ws.insert_document(doc("file:///proj/a.tw", {passage("A"), passage("Shared", {"X"}), passage("Shared")}));

    // Documents walk in URI order.
    EXPECT_THAT(keys(ws), ElementsAre("file:///proj/a.tw", "file:///proj/b.tw"));
    // Names are listed once per definition, in walking order, with repeats kept: three from a.tw,
    // then two from b.tw.
    EXPECT_THAT(ws.all_passage_names(), ElementsAre("A", "Shared", "Shared", "Shared", "B"));
    EXPECT_EQ(ws.passage_count(), 5u);

    auto found = ws.find_passage("Shared");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->first->uri, "file:///proj/a.tw");
    // The result points into the stored document rather than to a copy, and at index 1, the first
    // of the two passages of that name in a.tw.
    EXPECT_EQ(found->second, &found->first->passages[1]);
    EXPECT_EQ(ws.find_passage_file_uri("Shared")->as_str(), "file:///proj/a.tw");
    EXPECT_FALSE(ws.find_passage("shared").has_value());
    EXPECT_FALSE(ws.find_passage_file_uri("Nowhere").has_value());

    // Replacing and removing documents keeps the look-ups current.
    ws.insert_document(doc("file:///proj/a.tw", {passage("A")}));
    // With the definitions in a.tw gone, the look-up falls through to b.tw. One passage in a.tw
    // and two in b.tw make three.
    EXPECT_EQ(ws.find_passage_file_uri("Shared")->as_str(), "file:///proj/b.tw");
    EXPECT_EQ(ws.passage_count(), 3u);
    ws.remove_document_and_update_graph("file:///proj/b.tw");
    EXPECT_FALSE(ws.find_passage("Shared").has_value());
    EXPECT_EQ(ws.passage_count(), 1u);
}

// A script file's passage is the story's code: it shares no name with a
// passage, no link leads to it, and the graph has no node of it, whichever
// name it bears and however the documents come and go.
TEST(WorkspaceDocuments, AScriptFilesPassageBearsNoNameOfTheStory) {
    // The capital extension must be recognised as a script file as well.
    const std::string script = "file:///proj/ui/diaryWindow.JS";
    const std::string story = "file:///proj/ui/diaryWindow.tw";
    const auto script_passage = [](std::string name) {
        return special_passage(std::move(name), model::SpecialPassageBehaviorKind::ScriptInjection);
    };
    Workspace ws = make_workspace();
    ws.replace_document(doc(script, {script_passage("diaryWindow")}), {}, {});
    // The links cover both cases: "diaryWindow" is the name of a script's passage and of a real
    // one, while "diaryWindow.JS" is borne by a script's passage alone and therefore stays broken.
    ws.replace_document(doc(story, {passage("Start", {"diaryWindow", "diaryWindow.JS"}), passage("diaryWindow")}),
                        {}, {});
    ws.replace_document(doc("file:///proj/lib.js", {script_passage("diaryWindow.JS")}), {}, {});
    // The second round repeats the checks after the scripts were stored again, removed and put
    // back, so the result cannot depend on the order of arrival.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(ws.passage_count_named("diaryWindow"), 1u);
        EXPECT_EQ(ws.find_passage_file_key("diaryWindow"), story);
        EXPECT_FALSE(ws.has_passage("diaryWindow.JS"));
        EXPECT_THAT(ws.all_passage_names(), ElementsAre("Start", "diaryWindow"));
        EXPECT_EQ(ws.passage_count(), 2u);
        EXPECT_THAT(edges(ws.graph), UnorderedElementsAre(EdgeDesc{"Start", "diaryWindow", "", EdgeType::Navigation},
                                                          EdgeDesc{"Start", "diaryWindow.JS", "", EdgeType::Broken}));
        EXPECT_EQ(describe(ws.graph), fresh(ws));
        const auto found = tolm_core::analysis::AnalysisEngine::analyze(ws);
        // Two documents hold a passage named "diaryWindow", yet this is no duplicate, because the
        // script's does not count as a passage of the story.
        EXPECT_TRUE(std::none_of(found.begin(), found.end(), [](const GraphDiagnostic& d) {
            return d.kind == DiagnosticKind::DuplicatePassageName;
        }));
        // Stored again, and the other script gone: the same story.
        ws.replace_document(doc(script, {script_passage("diaryWindow")}), {}, {});
        ws.remove_document("file:///proj/lib.js", {});
        ws.replace_document(doc("file:///proj/lib.js", {script_passage("diaryWindow.JS")}), {}, {});
    }
    ws.remove_document_and_update_graph(script);
    // Removing the script must not take away the node of the story passage that happens to have
    // the same name.
    EXPECT_TRUE(ws.graph.contains_passage("diaryWindow"));
}

TEST(WorkspaceDocuments, ChangesThroughMutableHandleAreSeenAfterwards) {
    Workspace ws = make_workspace();
    ws.insert_document(doc("file:///proj/a.tw", {passage("A")}));
    EXPECT_FALSE(ws.get_document_mut("file:///proj/missing.tw"));
    EXPECT_EQ(ws.get_document("file:///proj/missing.tw"), nullptr);
    {
        // The handle lives in this inner block and is gone before the look-ups below. The passage
        // is added directly to the stored document, without another insertion, so the name look-up
        // and the count have to notice the change by themselves.
        auto d = ws.get_document_mut(*uri::Url::parse("file:///proj/a.tw"));
        ASSERT_TRUE(d);
        d->passages.push_back(passage("B"));
        d->version = 7;
    }
    EXPECT_EQ(ws.get_document("file:///proj/a.tw")->version, 7);
    EXPECT_TRUE(ws.find_passage("B").has_value());
    EXPECT_EQ(ws.passage_count(), 2u);
}

TEST(WorkspaceDocuments, MovedWorkspaceKeepsItsLookups) {
    LogCapture log;
    Workspace ws = make_workspace();
    ws.insert_document(doc("file:///proj/a.tw", {passage("A")}));
    // The look-ups must refer to the documents in the new object, not to those of the workspace
    // they were built in.
    Workspace moved = std::move(ws);
    EXPECT_EQ(moved.find_passage_file_uri("A")->as_str(), "file:///proj/a.tw");
    // "/proj/./a.tw" is the same path as the stored one, so the moved workspace must still find
    // and replace the old entry instead of holding two.
    moved.insert_document(doc("file:///proj/./a.tw", {passage("A2")}));
    EXPECT_EQ(moved.document_count(), 1u);
}

// --- story ---

TEST(WorkspaceStory, ResolveFormatPrefersConfigurationThenMetadata) {
    struct Case {
        std::optional<std::string> configured;
        std::optional<StoryFormat> story;
        StoryFormat expected;
    };
    // A configured name wins when it parses, in any letter case. "twine9" is unknown and falls
    // through to the metadata. " harlowe" fails on its leading blank, and with no metadata either
    // the core rules remain.
    const std::vector<Case> cases = {
        {"harlowe", StoryFormat::SugarCube, StoryFormat::Harlowe},
        {"HARLOWE", std::nullopt, StoryFormat::Harlowe},
        {"twine9", StoryFormat::SugarCube, StoryFormat::SugarCube},
        {" harlowe", std::nullopt, StoryFormat::Core},
        {std::nullopt, StoryFormat::Chapbook, StoryFormat::Chapbook},
        {std::nullopt, std::nullopt, StoryFormat::Core},
    };
    for (const auto& c : cases) {
        Workspace ws = make_workspace();
        ws.config.format = c.configured;
        if (c.story) ws.metadata = StoryMetadata{*c.story, std::nullopt, "Start", std::nullopt};
        EXPECT_EQ(ws.resolve_format(), c.expected) << c.configured.value_or("(none)");
    }
}

TEST(WorkspaceStory, GenerateIfidIsUpperCaseVersion4Uuid) {
    const std::string a = Workspace::generate_ifid();
    ASSERT_EQ(a.size(), 36u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(a[i], '-') << i;
        } else {
            // isxdigit alone would accept lower-case letters; the second condition refuses them
            // and still lets digits pass. The casts are needed because these functions take no
            // negative values other than EOF.
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(a[i])) && !std::islower(static_cast<unsigned char>(a[i])))
                << a;
        }
    }
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(a, Workspace::generate_ifid());
}

TEST(WorkspaceStory, ValidateStoryDataMessages) {
    const auto storydata = [] { return passage("StoryData"); };
    {
        Workspace ws = make_workspace();
        // Filed under the document of the first StoryData passage.
        ws.insert_document(doc("file:///proj/c.tw", {storydata(), passage("Start")}));
        // Three StoryData passages in total: one in c.tw and two in b.tw. b.tw walks first among
        // the files that have one, so both diagnostics are filed there, although c.tw was stored
        // earlier.
        ws.insert_document(doc("file:///proj/b.tw", {storydata(), storydata()}));
        ws.insert_document(doc("file:///proj/a.tw", {passage("Hall")}));
        // No passage is named "Begin", so the missing start is reported next to the duplicates;
        // one finding does not suppress the other.
        ws.metadata = StoryMetadata{StoryFormat::SugarCube, std::nullopt, "Begin", std::nullopt};
        EXPECT_THAT(ws.validate_story_data(),
                    ElementsAre(GraphDiagnostic{"StoryData", "file:///proj/b.tw",
                                                "Found 3 StoryData passages; expected exactly 1",
                                                DiagnosticKind::DuplicateStoryData},
                                GraphDiagnostic{"StoryData", "file:///proj/b.tw",
                                                "Start passage 'Begin' not found in workspace",
                                                DiagnosticKind::MissingStartPassage}));
    }
    {
        Workspace ws = make_workspace();
        EXPECT_THAT(ws.validate_story_data(), IsEmpty()) << "no story files, no story";
        ws.insert_document(doc("file:///proj/a.tw", {passage("Begin")}));
        // With no StoryData there is no document to file the message under, so it goes to the
        // workspace root. It is the only finding: the start passage is not reported, although none
        // is named "Start" and no metadata names another.
        EXPECT_THAT(ws.validate_story_data(),
                    ElementsAre(GraphDiagnostic{
                        "StoryData", "file:///proj",
                        "Missing StoryData passage. Falling back to core Twine engine (no format-specific features).",
                        DiagnosticKind::MissingStoryData}));
        ws.insert_document(doc("file:///proj/b.tw", {storydata()}));
        // One StoryData passage and a start passage that exists are enough for a story without
        // findings.
        ws.metadata = StoryMetadata{StoryFormat::SugarCube, std::nullopt, "Begin", std::nullopt};
        EXPECT_THAT(ws.validate_story_data(), IsEmpty());
    }
}

// Without StoryData the message says how the story is read: as the format
// the project file names, or with the core rules when it names none the
// server knows.
TEST(WorkspaceStory, MissingStoryDataNamesTheConfiguredFormat) {
    const std::string fallback =
        "Missing StoryData passage. Falling back to core Twine engine (no format-specific features).";
    // The message writes the format's proper name whatever the letter case of the setting. "core"
    // gives the fallback text since it means the core rules anyway, and so does a name that the
    // workspace cannot resolve.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, fallback},
        {"chapbook", "Missing StoryData passage. Reading the story as Chapbook, the format named in .vscode/tolm.json."},
        {"SugarCube",
         "Missing StoryData passage. Reading the story as SugarCube, the format named in .vscode/tolm.json."},
        {"HARLOWE", "Missing StoryData passage. Reading the story as Harlowe, the format named in .vscode/tolm.json."},
        {"Snowman", "Missing StoryData passage. Reading the story as Snowman, the format named in .vscode/tolm.json."},
        {"core", fallback},
        {"Paloma", fallback},
    };
    for (const auto& [format, message] : cases) {
        Workspace ws = make_workspace();
        ws.config.format = format;
        ws.insert_document(doc("file:///proj/a.tw", {passage("Start")}));
        EXPECT_THAT(ws.validate_story_data(), ElementsAre(GraphDiagnostic{"StoryData", "file:///proj", message,
                                                                          DiagnosticKind::MissingStoryData}))
            << format.value_or("(none)");
    }
}

TEST(WorkspaceStory, MarkIndexedLogsResolvedFormat) {
    LogCapture log;
    Workspace ws = make_workspace();
    ws.metadata = StoryMetadata{StoryFormat::SugarCube, std::nullopt, "Start", std::nullopt};
    EXPECT_FALSE(ws.indexed);
    // Besides setting the flag, this logs the resolved format once, at info level. No format is
    // configured here, so the name comes from the metadata.
    ws.mark_indexed();
    EXPECT_TRUE(ws.indexed);
    EXPECT_THAT(lines_with(log.lines(), "indexing complete"),
                ElementsAre("info Workspace indexing complete — format resolved format=SugarCube"));
}

// --- graph upkeep ---

TEST(WorkspaceGraph, ApplyDocumentUpdateReportsChangesAndFormats) {
    Workspace ws = make_workspace();
    const std::string a = "file:///proj/a.tw";
    const std::string b = "file:///proj/b.tw";

    // On the first update no metadata exists, so there is no earlier format to report, while the
    // format afterwards resolves to the core rules.
    auto first = ws.apply_document_update(a, doc(a, {passage("Start", {"Next"}), passage("Gone")}), {});
    EXPECT_THAT(first.added, UnorderedElementsAre("Start", "Gone"));
    EXPECT_THAT(first.removed, IsEmpty());
    EXPECT_TRUE(first.changed);
    EXPECT_EQ(first.format_before, std::nullopt);
    EXPECT_EQ(first.format_after, StoryFormat::Core);
    EXPECT_THAT(edges(ws.graph), ElementsAre(EdgeDesc{"Start", "Next", "", EdgeType::Broken}));

    // A passage of another document appears: the broken link is mended.
    ws.metadata = StoryMetadata{StoryFormat::Harlowe, std::nullopt, "Start", std::nullopt};
    // Set before the call, yet format_before below is still Harlowe: that value comes from the
    // metadata, while format_after also weighs the configuration, which wins.
    ws.config.format = "snowman";
    auto second = ws.apply_document_update(b, doc(b, {passage("Next")}), {});
    EXPECT_THAT(second.added, ElementsAre("Next"));
    EXPECT_EQ(second.format_before, StoryFormat::Harlowe);
    EXPECT_EQ(second.format_after, StoryFormat::Snowman);
    // a.tw was not passed in again; storing the missing passage is enough to turn its broken edge
    // into a navigation edge.
    EXPECT_THAT(edges(ws.graph), ElementsAre(EdgeDesc{"Start", "Next", "", EdgeType::Navigation}));

    // An edit of the first document: one passage kept, one removed, one added.
    auto third = ws.apply_document_update(
        a, doc(a, {passage("Start", {"Next"}), passage("Fresh")}),
        {editing::ResolvedLink{"Fresh", std::nullopt, "Next", std::nullopt}});
    EXPECT_THAT(third.added, ElementsAre("Fresh"));
    EXPECT_THAT(third.removed, ElementsAre("Gone"));
    // "Start" is listed although it is the same as before: modified holds the names present both
    // before and after the update.
    EXPECT_THAT(third.modified, ElementsAre("Start"));
    EXPECT_TRUE(third.changed);
    EXPECT_FALSE(ws.graph.contains_passage("Gone"));
    // The passage "Fresh" has no link of its own; the edge comes from the resolved link passed
    // with the update.
    EXPECT_THAT(ws.graph.outgoing_neighbors("Fresh"), ElementsAre("Next"));
    EXPECT_THAT(ws.all_passage_names(), ElementsAre("Start", "Fresh", "Next"));

    auto same = ws.apply_document_update(a, doc(a, {passage("Start", {"Next"}), passage("Fresh")}), {});
    // An update with equal passages still lists both names and still reports a change, so callers
    // cannot use these fields to detect an edit without effect.
    EXPECT_THAT(same.modified, UnorderedElementsAre("Start", "Fresh"));
    EXPECT_TRUE(same.changed);
}

// Edits keep URLs, targets computed at run time and bare-name hooks out of
// the graph while no passage has their name, and link them as soon as one
// does, as a rebuild from scratch would.
TEST(WorkspaceGraph, LinksThatNeedAnExistingPassageFollowEdits) {
    Workspace ws = make_workspace();
    const std::string a = "file:///proj/a.tw";
    const std::string b = "file:///proj/b.tw";
    // Of these four, only "Missing" may give a broken edge at first. The web address and the
    // "$dest" variable never name a passage here. "Chapter:One" has the form of an address with a
    // scheme, and so waits until a passage has that name.
    Passage start = passage("Start", {"https://example.com", "$dest", "Chapter:One", "Missing"});
    start.links.push_back(model::Link{.target = "Kitchen", .only_if_passage_exists = true});
    // A hook naming a passage defined further down the same file.
    start.links.push_back(model::Link{.target = "Later", .only_if_passage_exists = true});
    ws.apply_document_update(a, doc(a, {start, passage("Later")}), {});
    // "Later" is linked at once because the whole document is known before its links are judged.
    // "Kitchen" has no passage yet and leaves neither an edge nor a placeholder.
    EXPECT_THAT(edges(ws.graph), UnorderedElementsAre(EdgeDesc{"Start", "Missing", "", EdgeType::Broken},
                                                      EdgeDesc{"Start", "Later", "", EdgeType::Navigation}));

    // The two names now exist, so the waiting links in a.tw become edges although only b.tw is
    // updated.
    ws.apply_document_update(b, doc(b, {passage("Kitchen"), passage("Chapter:One")}), {});
    EXPECT_THAT(edges(ws.graph), UnorderedElementsAre(EdgeDesc{"Start", "Missing", "", EdgeType::Broken},
                                                      EdgeDesc{"Start", "Later", "", EdgeType::Navigation},
                                                      EdgeDesc{"Start", "Kitchen", "", EdgeType::Navigation},
                                                      EdgeDesc{"Start", "Chapter:One", "", EdgeType::Navigation}));
    // Editing the file again adds no second edge.
    ws.apply_document_update(b, doc(b, {passage("Kitchen"), passage("Chapter:One")}), {});
    EXPECT_EQ(edges(ws.graph).size(), 4u);
    std::vector<std::string> broken;
    for (const auto& d : ws.graph.detect_broken_links()) broken.push_back(d.message);
    // The links kept out of the graph must not surface as broken either; the plain missing target
    // is the one report.
    EXPECT_THAT(broken, ElementsAre("Link target 'Missing' not found in workspace"));
}

// SugarCube link markup whose target names no passage and carries an
// address character of the story's version is a web address: no edge, no
// broken link. A link macro's argument is always a passage.
TEST(WorkspaceGraph, SugarCubeLinkMarkupToAddressesFollowsTheFormatVersion) {
    const std::string a = "file:///proj/a.tw";
    const std::string b = "file:///proj/b.tw";
    // Built without the may_be_address mark, "a.b" stays a passage link in all versions and is
    // broken throughout.
    Passage start = passage("Start", {"a.b"});  // as a macro's argument
    for (const char* target : {"incompetech.com", "docs/manual.html", "Mr. Smith", "What?", "notes\\a"}) {
        start.links.push_back(model::Link{.target = target, .may_be_address = true});
    }
    auto broken = [](const Workspace& ws) {
        std::vector<std::string> out;
        for (const auto& e : edges(ws.graph)) {
            if (std::get<3>(e) == EdgeType::Broken) out.push_back(std::get<1>(e));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    // Both ways of updating have to apply the same address rules, so the whole sequence runs once
    // with each.
    for (const bool incremental : {true, false}) {
        Workspace ws = make_workspace();
        ws.metadata = StoryMetadata{.format = model::StoryFormat::SugarCube, .format_version = "2.36.1"};
        if (incremental) {
            ws.apply_document_update(a, doc(a, {start}), {});
        } else {
            ws.replace_document(doc(a, {start}), {}, {});
        }
        // In this version a dot, as in "Mr. Smith", is enough to make an address. A backslash is
        // not, so "notes\\a" is taken for a passage and is broken.
        EXPECT_THAT(broken(ws), ElementsAre("a.b", "notes\\a")) << incremental;
        // Writing the field changes no edge by itself; the rebuild below judges the links again by
        // the new version.
        ws.metadata->format_version = "2.37.3";
        ws.rebuild_graph({});
        // Here the roles are swapped: a dot alone no longer makes an address, while a backslash
        // does. "docs/manual.html" and "What?" stay addresses because of the slash and the
        // question mark. The sort is by byte, so capitals come first.
        EXPECT_THAT(broken(ws), ElementsAre("Mr. Smith", "a.b", "incompetech.com")) << incremental;
        // A passage of the name makes it a link again.
        if (incremental) {
            ws.apply_document_update(b, doc(b, {passage("docs/manual.html")}), {});
        } else {
            ws.replace_document(doc(b, {passage("docs/manual.html")}), {}, {});
        }
        EXPECT_THAT(ws.graph.outgoing_neighbors("Start"), ::testing::Contains("docs/manual.html")) << incremental;
        // Other formats have no such characters.
        ws.metadata->format = model::StoryFormat::Harlowe;
        ws.rebuild_graph({});
        // Without address characters each missing target is broken. "docs/manual.html" is absent
        // from the list because b.tw now has a passage of that name.
        EXPECT_THAT(broken(ws), ElementsAre("Mr. Smith", "What?", "a.b", "incompetech.com", "notes\\a"));
    }
}

TEST(WorkspaceGraph, UpstreamEdgesOrderScriptsBeforeStartup) {
    using Kind = model::SpecialPassageBehaviorKind;
    Workspace ws = make_workspace();
    const std::string a = "file:///proj/a.tw";
    ws.apply_document_update(a,
                             doc(a, {special_passage("Script1", Kind::ScriptInjection),
                                     special_passage("Script2", Kind::ScriptInjection),
                                     special_passage("Init", Kind::Startup), passage("Start", {"Init"})}),
                             {});
    // Each script gets its own edge to the startup passage; the scripts are not chained to one
    // another. The link from Start back to Init does not stop the upstream edge from Init to
    // Start, since only an edge in the same direction would.
    EXPECT_THAT(edges(ws.graph),
                UnorderedElementsAre(EdgeDesc{"Start", "Init", "", EdgeType::Navigation},
                                     EdgeDesc{"Script1", "Init", "(upstream: Script1 → Init)", EdgeType::Upstream},
                                     EdgeDesc{"Script2", "Init", "(upstream: Script2 → Init)", EdgeType::Upstream},
                                     EdgeDesc{"Init", "Start", "(upstream: Init → Start)", EdgeType::Upstream}));
    const auto count = ws.graph.edge_count();
    // Called twice, because each rebuild must replace the earlier upstream edges rather than add
    // to them.
    ws.rebuild_upstream_edges();
    ws.rebuild_upstream_edges();
    EXPECT_EQ(ws.graph.edge_count(), count);
}

TEST(WorkspaceGraph, ExistingEdgeOrMissingStartupPreventsUpstreamEdges) {
    using Kind = model::SpecialPassageBehaviorKind;
    const std::string a = "file:///proj/a.tw";
    {
        // A script passage linking to the startup passage gets no upstream edge to it.
        Workspace ws = make_workspace();
        // The metadata names "Begin" as the start passage, so the chain has to end there and not
        // at the default "Start".
        ws.metadata = StoryMetadata{StoryFormat::SugarCube, std::nullopt, "Begin", std::nullopt};
        ws.apply_document_update(a,
                                 doc(a, {special_passage("Script", Kind::ScriptInjection, {"Init"}),
                                         special_passage("Init", Kind::Startup), passage("Begin")}),
                                 {});
        // The script's own link already joins the two nodes and keeps its navigation type; the
        // edge from Init to the start passage is still added.
        EXPECT_THAT(edges(ws.graph),
                    UnorderedElementsAre(EdgeDesc{"Script", "Init", "", EdgeType::Navigation},
                                         EdgeDesc{"Init", "Begin", "(upstream: Init → Begin)", EdgeType::Upstream}));
    }
    {
        // Without a startup passage nothing is added, not even towards the start passage.
        Workspace ws = make_workspace();
        ws.apply_document_update(a, doc(a, {special_passage("Script", Kind::ScriptInjection), passage("Start")}), {});
        EXPECT_THAT(edges(ws.graph), IsEmpty());
    }
    {
        // Startup without a start node: only the script edges.
        Workspace ws = make_workspace();
        ws.apply_document_update(
            a, doc(a, {special_passage("Script", Kind::ScriptInjection), special_passage("Init", Kind::Startup)}), {});
        // The missing start passage gets no placeholder and no broken edge: upstream edges join
        // existing nodes only.
        EXPECT_THAT(edges(ws.graph),
                    ElementsAre(EdgeDesc{"Script", "Init", "(upstream: Script → Init)", EdgeType::Upstream}));
    }
}

TEST(WorkspaceGraph, RemoveDocumentRemovesItsNodes) {
    Workspace ws = make_workspace();
    const std::string a = "file:///proj/a.tw";
    const std::string b = "file:///proj/b.tw";
    ws.apply_document_update(a, doc(a, {passage("Start", {"Other"}), passage("Shared")}), {});
    ws.apply_document_update(b, doc(b, {passage("Other"), passage("Shared")}), {});
    const auto nodes = ws.graph.node_count();
    const auto edge_list = edges(ws.graph);

    // An unknown document returns nothing and leaves nodes and edges as they were.
    EXPECT_FALSE(ws.remove_document_and_update_graph("file:///proj/c.tw").has_value());
    EXPECT_EQ(ws.graph.node_count(), nodes);
    EXPECT_EQ(edges(ws.graph), edge_list);

    auto removed = ws.remove_document_and_update_graph(*uri::Url::parse(b));
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->uri, b);
    // "Shared" is also defined in a.tw but loses its node all the same; the
    // link into "Other" leaves with its node.
    EXPECT_THAT(ws.graph.passage_names(), ElementsAre("Start"));
    EXPECT_THAT(edges(ws.graph), IsEmpty());
    EXPECT_THAT(keys(ws), ElementsAre(a));
}

// --- graph upkeep by passage name ---

TEST(GraphUpkeep, RenamedPassageLeavesOtherFilesLinksBroken) {
    Workspace ws = make_workspace();
    ws.replace_document(doc(kA, {passage("Start", {"Target"})}), {}, {});
    ws.replace_document(doc(kB, {passage("Target", {"Other"}), passage("Other")}), {}, {});
    EXPECT_THAT(ws.graph.detect_broken_links(), IsEmpty());

    // A header rename in b.tw: a.tw's link now misses its target.
    auto change = ws.replace_document(doc(kB, {passage("TaXrget", {"Other"}), passage("Other")}), {}, {});
    // The edit was in b.tw, but the fault appears at Start in a.tw. The old name lives on as a
    // placeholder because a link still needs it, and touched names Start so that callers know to
    // look at it again.
    ASSERT_EQ(ws.graph.detect_broken_links().size(), 1u);
    EXPECT_EQ(ws.graph.detect_broken_links()[0].passage, "Start");
    EXPECT_TRUE(ws.graph.get_passage("Target")->is_placeholder);
    EXPECT_TRUE(std::find(change.touched.begin(), change.touched.end(), "Start") != change.touched.end());
    EXPECT_EQ(describe(ws.graph), fresh(ws));

    // Renamed back: whole again; the placeholder's last link going removes it.
    ws.replace_document(doc(kB, {passage("Target", {"Other"}), passage("Other")}), {}, {});
    EXPECT_THAT(ws.graph.detect_broken_links(), IsEmpty());
    // The link is removed while its target still exists, and the definition follows. With neither
    // left, the name must vanish from the graph instead of staying as a placeholder.
    ws.replace_document(doc(kA, {passage("Start")}), {}, {});
    ws.replace_document(doc(kB, {passage("Other")}), {}, {});
    EXPECT_FALSE(ws.graph.contains_passage("Target"));
    EXPECT_EQ(describe(ws.graph), fresh(ws));

    // Deleting a file keeps the links into its passages, broken.
    ws.replace_document(doc(kA, {passage("Start", {"Other"})}), {}, {});
    // Other was defined in b.tw alone, so the link from Start is the one that breaks.
    ws.remove_document(kB, {});
    EXPECT_EQ(ws.graph.detect_broken_links().size(), 1u);
    EXPECT_EQ(describe(ws.graph), fresh(ws));
}

TEST(GraphUpkeep, DuplicateNameKeepsEveryDefinitionsLinksAndTheFirstDefinitionsNode) {
    Workspace ws = make_workspace();
    // Storing b.tw first gives it the node for a while; the arrival of a.tw must take it over
    // without losing the edge from b.tw.
    ws.replace_document(doc(kB, {passage("Start", {"FromB"}), passage("FromB")}), {}, {});
    ws.replace_document(doc(kA, {passage("Start", {"FromA"}), passage("FromA")}), {}, {});
    // The node is a.tw's (first by URI); the edges come from both.
    EXPECT_EQ(ws.graph.get_passage("Start")->file, kA);
    EXPECT_THAT(ws.graph.outgoing_neighbors("Start"), ElementsAre("FromB", "FromA"));

    // A trivial edit of a.tw keeps b.tw's link, so FromB stays reachable.
    ws.replace_document(doc(kA, {passage("Start", {"FromA"}), passage("FromA", {"Start"})}), {}, {});
    // FromB stays in front after a.tw is stored again, which is also where a rebuild puts it, as
    // the comparison with fresh confirms.
    EXPECT_THAT(ws.graph.outgoing_neighbors("Start"), ElementsAre("FromB", "FromA"));
    EXPECT_EQ(describe(ws.graph), fresh(ws));
    auto unreachable = tolm_core::analysis::AnalysisEngine::analyze(ws);
    // FromB can be reached only through the link in b.tw's copy of Start, so a lost edge would
    // show up as this diagnostic.
    for (const auto& d : unreachable) EXPECT_NE(d.kind, graph::DiagnosticKind::UnreachablePassage) << d.message;

    // Removing a.tw hands the node to b.tw.
    ws.remove_document(kA, {});
    // The name is still defined, so its node survives and changes its file; FromA and the edge to
    // it go with a.tw.
    EXPECT_EQ(ws.graph.get_passage("Start")->file, kB);
    EXPECT_EQ(describe(ws.graph), fresh(ws));
}

TEST(GraphUpkeep, UpstreamEdgesFollowTheFirstStartupInWalkingOrder) {
    using Kind = model::SpecialPassageBehaviorKind;
    Workspace ws = make_workspace();
    ws.replace_document(doc(kB, {special_passage("InitB", Kind::Startup), passage("Start")}), {}, {});
    ws.replace_document(doc(kA, {special_passage("Script", Kind::ScriptInjection)}), {}, {});
    ws.replace_document(doc(kA, {special_passage("Script", Kind::ScriptInjection), special_passage("InitA", Kind::Startup)}),
                        {}, {});
    // The list follows the walk through the documents, not the order in which they were stored:
    // a.tw comes first, although InitB was there earlier.
    EXPECT_THAT(ws.graph.specials().startup, ElementsAre("InitA", "InitB"));
    EXPECT_THAT(ws.graph.outgoing_neighbors("InitA"), ElementsAre("Start"));
    // Only the first startup passage is joined to the start passage, so adding InitA takes this
    // edge away from InitB.
    EXPECT_THAT(ws.graph.outgoing_neighbors("InitB"), IsEmpty());
    EXPECT_EQ(describe(ws.graph), fresh(ws));

    // The startup tag goes: so do its upstream edges.
    ws.replace_document(doc(kA, {special_passage("Script", Kind::ScriptInjection), passage("InitA")}), {}, {});
    // With InitA an ordinary passage, InitB is first again and both parts of the chain move:
    // Script to InitB and InitB to Start.
    EXPECT_THAT(ws.graph.outgoing_neighbors("Script"), ElementsAre("InitB"));
    EXPECT_THAT(ws.graph.outgoing_neighbors("InitB"), ElementsAre("Start"));
    EXPECT_EQ(describe(ws.graph), fresh(ws));
}

// Random edits of three small documents, each step compared with a graph
// built from scratch.
TEST(GraphUpkeep, RandomUpdatesEqualAFreshBuild) {
    using Kind = model::SpecialPassageBehaviorKind;
    const std::vector<std::string> names = {"Start", "A", "B", "C", "D"};
    const std::vector<std::string> uris = {kA, kB, "file:///proj/c.tw"};
    // Twenty seeds of forty steps give 800 comparisons. The failure message names seed and step,
    // which is enough to find the edit that went wrong.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        Workspace ws = make_workspace();
        for (int step = 0; step < 40; ++step) {
            const std::string& u = uris[rng() % uris.size()];
            // About one step in six removes a document, which may not be stored at the time; that
            // must do no harm to the graph.
            if (rng() % 6 == 0) {
                ws.remove_document(u, {});
            } else {
                std::vector<Passage> passages;
                DynamicLinks dynamic;
                const int count = static_cast<int>(rng() % 4);
                for (int i = 0; i < count; ++i) {
                    // About one passage in seven is special, half of those startup passages, so
                    // the upstream edges keep moving while ordinary links change around them.
                    Passage p = rng() % 7 == 0 ? special_passage(names[rng() % names.size()],
                                                                 rng() % 2 ? Kind::Startup : Kind::ScriptInjection)
                                               : passage(names[rng() % names.size()]);
                    const int links = static_cast<int>(rng() % 3);
                    for (int l = 0; l < links; ++l) {
                        // Five names give many duplicates and real targets, and the "x" added to
                        // one in five gives links that stay broken. Labels and the include type
                        // vary too, because describe compares them.
                        link(p, names[rng() % names.size()] + (rng() % 5 == 0 ? "x" : ""),
                             rng() % 2 ? std::optional<std::string>("t") : std::nullopt,
                             rng() % 3 == 0 ? std::optional<EdgeType>(EdgeType::Include) : std::nullopt);
                    }
                    std::vector<tolm_core::editing::ResolvedLink> resolved;
                    if (rng() % 4 == 0) resolved.push_back({p.name, "via $x", names[rng() % names.size()], std::nullopt});
                    // Pushed for each passage, even when empty, so that the entry at a position
                    // belongs to the passage at the same position. The name is copied from the
                    // passage before it is moved into the list.
                    dynamic.push_back(std::move(resolved));
                    passages.push_back(std::move(p));
                }
                ws.replace_document(doc(u, std::move(passages)), std::move(dynamic), {});
            }
            // Compared after each step and not just at the end, since a later edit could cover up
            // an earlier difference.
            ASSERT_EQ(describe(ws.graph), fresh(ws)) << "seed " << seed << " step " << step;
        }
    }
}
