// Analysis with the format's findings, and what goes to the editor per
// document: severities, ranges, codes and related locations.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/plugin/format_registry.hpp"
#include "server/handlers/helpers/code_actions.hpp"
#include "server/handlers/helpers/diagnostics.hpp"
#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/parsing.hpp"

using namespace tolm_server::handlers::helpers;
using diagnostics::PublishedDiagnostic;
using position::Range;
using tolm_core::passage::StoryFormat;
using tolm_core::uri::Url;
using tolm_core::workspace::DiagnosticSeverity;
using tolm_core::workspace::Workspace;

namespace {

// Builds a small workspace in memory and checks the diagnostics that reach the editor for it.
// add() parses a document and files it in the workspace, its text and its format's findings under
// the same URI. finish() builds the graph from what the workspace then holds, so it follows the
// last add(), and publish() runs the analysis and turns it into lists per document. Some tests
// alter the config, texts or findings between these steps to steer the result. The last test needs
// no workspace and checks how a variable name is taken from a message.
struct Fixture {
    Workspace workspace{Url::parse("file:///p").value()};
    tolm_formats::plugin::FormatRegistry registry = tolm_formats::plugin::FormatRegistry::with_defaults();
    diagnostics::OpenDocumentsMap texts;
    diagnostics::FormatDiagnosticsMap format_diagnostics;

    // A second call with the same URI overwrites its text and its findings, so findings put in by
    // hand must come after add().
    void add(const std::string& uri, const std::string& text) {
        auto [document, result] =
            parsing::parse_with_format_plugin(registry, Url::parse(uri).value(), text, StoryFormat::Core, 0);
        workspace.insert_document(std::move(document));
        texts[uri] = text;
        format_diagnostics[uri] = result.diagnostic_groups;
    }
    void finish() { workspace.graph = graph::rebuild_graph(workspace, registry, workspace.resolve_format()); }

    // Runs the analysis again on each call, so it sees the config as it is now. The ordered map
    // offers at(), which throws when a document has no list at all, and a fixed order of URIs.
    std::map<std::string, std::vector<PublishedDiagnostic>> publish() {
        auto all = diagnostics::build_all_diagnostics(diagnostics::analyze_with_format_vars(workspace, registry, texts), {'$'},
                                                      format_diagnostics, texts, workspace, workspace.config);
        return {all.begin(), all.end()};
    }
};

// Returns the first entry with this code whose message contains message_part. The empty default is
// found in every message, so then the code alone decides. The pointer leads into the list, which
// must outlive it, and is null when nothing matches.
const PublishedDiagnostic* find(const std::vector<PublishedDiagnostic>& list, const std::string& code,
                                const std::string& message_part = "") {
    for (const auto& d : list) {
        if (d.code == code && d.message.find(message_part) != std::string::npos) return &d;
    }
    return nullptr;
}

}  // namespace

// A broken link is marked at the name of the passage that holds it; the links themselves are only
// in the related locations.
TEST(Diagnostics, BrokenLinksPointAtTheirOwnLinksToTheMissingTarget) {
    Fixture f;
    // Three passages link to the missing Gone, Next twice: " Gone" names no
    // passage as written, so it leads to Gone too.
    f.add("file:///p/a.tw", "::Start\nGo [[Gone]] or [[Next]]\n::Next\nAlso [[Gone]] and [[ Gone]].\n");
    f.add("file:///p/b.tw", "::Side\nnothing [[Start]] [[Gone]]\n");
    f.finish();
    auto out = f.publish();
    const auto& a = out.at("file:///p/a.tw");
    std::vector<const PublishedDiagnostic*> broken;
    for (const auto& d : a) {
        if (d.code == "BrokenLink") broken.push_back(&d);
    }
    ASSERT_EQ(broken.size(), 2u);  // Start, and Next once for "Gone" and " Gone"
    EXPECT_EQ(broken[0]->severity, 2);
    EXPECT_EQ(broken[0]->range, (Range{{0, 2}, {0, 7}}));  // the source passage's name
    // Each lists the links of its own passage only, never those of the others.
    ASSERT_TRUE(broken[0]->related_information);
    ASSERT_EQ(broken[0]->related_information->size(), 1u);
    const auto& related = broken[0]->related_information->at(0);
    EXPECT_EQ(related.uri, "file:///p/a.tw");
    EXPECT_EQ(related.message, "Link to 'Gone'");
    // "Go " fills columns 0 to 2, so the eight characters of "[[Gone]]" run from 3 to the
    // exclusive end 11.
    EXPECT_EQ(related.range, (Range{{1, 3}, {1, 11}}));
    EXPECT_EQ(broken[1]->message, "Link target 'Gone' not found in workspace");
    EXPECT_EQ(broken[1]->range, (Range{{2, 2}, {2, 6}}));
    ASSERT_TRUE(broken[1]->related_information);
    std::vector<Range> ranges;
    for (const auto& r : *broken[1]->related_information) ranges.push_back(r.range);
    // "Also " is five characters, which puts the first link at 5 to 13. After " and " the second
    // starts at 18 and is nine long with its inner space, so it ends at 27.
    EXPECT_EQ(ranges, (std::vector<Range>{{{3, 5}, {3, 13}}, {{3, 18}, {3, 27}}}));
    const auto* side = find(out.at("file:///p/b.tw"), "BrokenLink");
    ASSERT_NE(side, nullptr);
    ASSERT_TRUE(side->related_information);
    ASSERT_EQ(side->related_information->size(), 1u);
    EXPECT_EQ(side->related_information->at(0).uri, "file:///p/b.tw");
    // Side is unreachable; its related entry is its definition.
    const auto* unreachable = find(out.at("file:///p/b.tw"), "UnreachablePassage", "'Side'");
    ASSERT_NE(unreachable, nullptr);
    ASSERT_TRUE(unreachable->related_information);
    EXPECT_EQ(unreachable->related_information->at(0).message, "Definition of 'Side'");
    // Without a name span the definition is the whole header line.
    EXPECT_EQ(unreachable->related_information->at(0).range, (Range{{0, 0}, {0, 6}}));
}

// A list written straight as text is the text of the list written as a tree:
// key order, escapes, related locations, severities, invalid UTF-8.
TEST(Diagnostics, PublicationTextEqualsTheWrittenTree) {
    Fixture f;
    f.add("file:///p/a.tw", "::Start\nGo [[Gone \"quoted\"]] or [[Caf\xC3\xA9\\]] [[\xFFbad]]\n::Next\n[[Gone \"quoted\"]]\n");
    f.add("file:///p/b.tw", "::Side\nnothing [[Start]]\n::Side\n\n");
    f.finish();
    std::size_t related = 0;
    for (const auto& [uri, list] : f.publish()) {
        for (const auto& d : list) related += d.related_information ? d.related_information->size() : 0;
        EXPECT_EQ(diagnostics::publication_text(uri, list).text,
                  tolm_server::jsonrpc::dump_message(diagnostics::publication(uri, list)))
            << uri;
    }
    // Without this the comparison could pass on lists that have no related locations, and that
    // part of the text would go untested.
    EXPECT_GE(related, 4u);
}

TEST(Diagnostics, DuplicateNamesTakeRangesFromTheirOwnDocument) {
    Fixture f;
    f.add("file:///p/a.tw", "::Start\n[[Twin]]\n::Twin\nend\n");
    f.add("file:///p/b.tw", "\n\n\n::  Twin\n\n");
    f.finish();
    auto out = f.publish();
    // The dead end and the empty passage of b's Twin point at b's header line.
    const auto* empty = find(out.at("file:///p/b.tw"), "EmptyPassage");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->range, (Range{{3, 4}, {3, 8}}));
    const auto* duplicate = find(out.at("file:///p/a.tw"), "DuplicatePassageName");
    ASSERT_NE(duplicate, nullptr);
    EXPECT_EQ(duplicate->severity, 1);
    ASSERT_TRUE(duplicate->related_information);
    ASSERT_EQ(duplicate->related_information->size(), 2u);
    EXPECT_EQ(duplicate->related_information->at(1).uri, "file:///p/b.tw");
    // A definition covers the header line from column 0, unlike the range of the empty passage
    // above, which covers the name alone.
    EXPECT_EQ(duplicate->related_information->at(1).range, (Range{{3, 0}, {3, 8}}));
}

TEST(Diagnostics, ConfiguredSeveritiesAndPluginDiagnostics) {
    Fixture f;
    f.add("file:///p/a.tw", "::Start\n[[Gone]]\n::Lonely\nx\n");
    f.texts["file:///p/open.tw"] = "";
    f.format_diagnostics["file:///p/a.tw"].push_back({"Lonely", {{"Unclosed", "sc-unclosed", 1, 3, 0}}, 17});
    // Nothing links to Lonely, so it would be reported as unreachable. Off removes the finding
    // altogether.
    f.workspace.config.diagnostics["UnreachablePassage"] = DiagnosticSeverity::Off;
    f.workspace.config.diagnostics["BrokenLink"] = DiagnosticSeverity::Hint;
    f.finish();
    auto out = f.publish();
    const auto& a = out.at("file:///p/a.tw");
    EXPECT_EQ(find(a, "UnreachablePassage"), nullptr);
    ASSERT_NE(find(a, "BrokenLink"), nullptr);
    // Hint is 4 in the protocol, in place of the 2 a broken link has when nothing is configured.
    // DeadEndPassage is not configured here and comes out as 3.
    EXPECT_EQ(find(a, "BrokenLink")->severity, 4);
    ASSERT_NE(find(a, "DeadEndPassage"), nullptr);
    EXPECT_EQ(find(a, "DeadEndPassage")->severity, 3);
    const auto* plugin = find(a, "format:sc-unclosed");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->severity, 1);
    EXPECT_EQ(plugin->range, (Range{{2, 1}, {2, 3}}));
    EXPECT_FALSE(plugin->related_information);
    // Plugin diagnostics come after the workspace ones.
    EXPECT_EQ(a.back().code, "format:sc-unclosed");
    // An open document without findings still gets a list, an empty one: in the protocol that is
    // what clears marks shown earlier.
    EXPECT_TRUE(out.at("file:///p/open.tw").empty());
}

TEST(Diagnostics, CoreFormatFindingsStayOutOfThePublication) {
    Fixture f;
    f.add("file:///p/a.tw", "::Start\nhi\n");
    f.finish();
    // The analysis is called directly because this finding, which names no file, shows up in none
    // of the published lists.
    auto analysis = diagnostics::analyze_with_format_vars(f.workspace, f.registry, f.texts);
    ASSERT_FALSE(analysis.empty());
    EXPECT_EQ(analysis.back().kind, tolm_core::graph::DiagnosticKind::UnsupportedFormat);
    EXPECT_EQ(analysis.back().file, "");
    for (const auto& [uri, list] : f.publish()) EXPECT_EQ(find(list, "UnsupportedFormat"), nullptr);

    f.workspace.metadata = tolm_core::workspace::StoryMetadata{};
    analysis = diagnostics::analyze_with_format_vars(f.workspace, f.registry, f.texts);
    EXPECT_EQ(analysis.back().message,
              "Story format 'Core (no format specified)' is not supported. Supported formats: SugarCube, Harlowe, "
              "Chapbook, Snowman.");
}

TEST(Diagnostics, UninitializedVariableReadsAndIncomingLinks) {
    Fixture f;
    f.add("file:///p/a.tw", "::Start\n[[Next]] [[Next]]\n::Next\n[[Start]]\n");
    f.finish();
    // Start links to Next twice but counts once: the number is of linking passages, not of links.
    EXPECT_EQ(diagnostics::count_incoming_links(f.workspace, "Next"), 1u);
    EXPECT_EQ(diagnostics::incoming_link_sources(f.workspace, "Start"), std::vector<std::string>{"Next"});

    // Reads come from the model; give one passage two reads by hand.
    {
        auto doc = f.workspace.get_document_mut("file:///p/a.tw");
        auto& next = doc->passages[1];
        const std::size_t at = next.span.start;
        // The spans are made up and begin at Next's header. The third entry has its first flag set
        // and is no read, so $gold and $hp have one read each.
        next.var_ops = {{"$gold", {at, at + 5}, false, false}, {"$hp", {at + 5, at + 8}, false, false},
                        {"$gold", {at + 8, at + 9}, true, false}};
    }
    // The variable is found through the message text, with '$' marking what can be a name. Here
    // that is $gold, which leaves one of the two reads.
    auto related = diagnostics::build_related_information_for_push(
        f.texts, f.workspace, tolm_core::graph::DiagnosticKind::UninitializedVariable, "Next",
        "Variable $gold: may be read before it is set", {'$'});
    ASSERT_TRUE(related);
    ASSERT_EQ(related->size(), 1u);
    EXPECT_EQ(related->at(0).message, "Variable $gold is read in passage 'Next'");
    // The range is empty: it marks the point where the read's span starts, not its five bytes.
    EXPECT_EQ(related->at(0).range, (Range{{2, 0}, {2, 0}}));
    // A message that names no variable narrows nothing down, so both reads are listed.
    auto every = diagnostics::build_related_information_for_push(
        f.texts, f.workspace, tolm_core::graph::DiagnosticKind::UninitializedVariable, "Next", "no name", {'$'});
    ASSERT_TRUE(every);
    EXPECT_EQ(every->size(), 2u);
}

TEST(CodeActions, ExtractVariableName) {
    struct Case {
        const char* message;
        // With no sigils nothing counts as a name, so even "$gold" gives no result.
        std::vector<char> sigils;
        std::optional<std::string> expected;
    };
    // The expected names fit cutting a colon from the end of the word first and a comma after it.
    // "$x,:" loses both and gives "$x"; "$x:," does not end in a colon, loses only the comma and
    // stays "$x:". A sigil with nothing left after it is no name, so "$:" gives none and the lone
    // "$" is passed over for "_tmp".
    const Case cases[] = {
        {"Variable $gold: read before set", {'$', '_'}, "$gold"},
        {"Values $ and _tmp, here", {'$', '_'}, "_tmp"},
        {"Variable $x,: odd", {'$'}, "$x"},
        {"Variable $x:, odd", {'$'}, "$x:"},
        {"Variable $gold", {}, std::nullopt},
        {"nothing here", {'$'}, std::nullopt},
        {"only $:", {'$'}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(code_actions::extract_variable_name(c.message, c.sigils), c.expected) << c.message;
    }
}
