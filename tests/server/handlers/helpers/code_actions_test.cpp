// Reading the passage a diagnostic message names: the server's own messages
// by their templates (names may hold apostrophes), other texts by the quoted
// or "passage X" rules.
#include "server/handlers/helpers/code_actions.hpp"

#include <gtest/gtest.h>

#include "core/analysis/analysis_engine.hpp"
#include "formats/plugin/format_registry.hpp"
#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/parsing.hpp"

namespace tolm_server::handlers::helpers::code_actions {
namespace {

using tolm_core::graph::DiagnosticKind;
using Name = std::optional<std::string>;

TEST(DiagnosticMessageNames, GenericRules) {
    struct Case {
        const char* message;
        Name quoted;
        Name passage;
    };
    const std::vector<Case> cases = {
        {"Passage 'Foo' is odd", "Foo", "Foo"},
        {"Passage '' is odd", "", ""},
        {"It's \"Foo\" again", "Foo", "Foo"},  // an unpaired apostrophe falls back to double quotes
        {"The PASSAGE Foo: has no text", std::nullopt, "Foo"},
        {"passage Foo::: x", std::nullopt, "Foo"},
        {"in passage ::", std::nullopt, std::nullopt},
        {"in passage   ", std::nullopt, std::nullopt},
        {"nothing named here", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extract_quoted_name(c.message), c.quoted) << c.message;
        EXPECT_EQ(extract_passage_from_diag(c.message), c.passage) << c.message;
    }
}

// The analysis's own messages about names with apostrophes, read back.
TEST(DiagnosticMessageNames, ServerMessagesKeepApostrophes) {
    auto registry = tolm_formats::plugin::FormatRegistry::with_defaults();
    tolm_core::workspace::Workspace workspace(tolm_core::uri::Url::parse("file:///s").value());
    const std::string text =
        ":: StoryData\n{\"ifid\": \"X\", \"format\": \"SugarCube\", \"start\": \"Jo's 'Start'\"}\n\n"
        ":: Jo's 'Start'\nGo to [[Bob's Room]].\n\n:: Ann's 'Attic'\n\n";
    auto [document, result] = parsing::parse_with_format_plugin(
        registry, tolm_core::uri::Url::parse("file:///s/a.tw").value(), text,
        tolm_core::passage::StoryFormat::SugarCube, 1);
    parsing::extract_and_set_metadata(workspace, document, text);
    workspace.insert_document(std::move(document));
    workspace.graph = graph::rebuild_graph(workspace, registry, workspace.resolve_format());

    std::map<DiagnosticKind, std::string> named;
    for (const auto& d : tolm_core::analysis::AnalysisEngine::analyze(workspace)) {
        if (auto name = passage_from_server_message(d.message)) named[d.kind] = *name;
    }
    EXPECT_EQ(named[DiagnosticKind::BrokenLink], "Bob's Room");
    EXPECT_EQ(named[DiagnosticKind::UnreachablePassage], "Ann's 'Attic'");
    EXPECT_EQ(named[DiagnosticKind::EmptyPassage], "Ann's 'Attic'");

    // Other texts are left to the generic rules.
    EXPECT_EQ(passage_from_server_message("Link target 'Bob's Room' is odd"), std::nullopt);
    EXPECT_EQ(passage_from_server_message("Passage 'Bob's Room' is odd"), std::nullopt);
}

}  // namespace
}  // namespace tolm_server::handlers::helpers::code_actions
