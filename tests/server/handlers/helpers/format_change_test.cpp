// Parsing the files again when the story format the workspace resolves is no
// longer the one they were parsed with.
#include <gtest/gtest.h>

#include "server/handlers/helpers/format_change.hpp"
#include "server/handlers/helpers/parsing.hpp"

using namespace tolm_server::handlers::helpers;
using tolm_core::passage::StoryFormat;
using tolm_core::uri::Url;
using tolm_core::workspace::StoryMetadata;

namespace {

// Checks that open files are parsed again once the workspace resolves to another story format, and
// that the SugarCube plugin's known widgets follow. hold() puts files into the server state as
// already parsed with a given format, set_format() changes only the metadata, and
// reparse_stale_documents() must then bring the two together. The steps of the test build on each
// other, since they share one state.
const std::string kLib = "file:///p/lib.tw";
const std::string kMain = "file:///p/main.tw";
const std::string kScript = "file:///p/extra.js";

// The text is moved into the state first, so the parse reads the stored copy; the parameter may be
// empty by then. Only the document is kept: the findings in the second half of the result are
// dropped.
void hold(tolm_server::state::ServerStateInner& state, const std::string& uri, std::string text, StoryFormat format) {
    state.open_documents[uri] = std::move(text);
    auto parsed = parsing::parse_with_format_plugin(state.format_registry, Url::parse(uri).value(),
                                                    state.open_documents[uri], format, 3);
    state.workspace.insert_document(std::move(parsed.first));
}

void set_format(tolm_server::state::ServerStateInner& state, StoryFormat format) {
    state.workspace.metadata = StoryMetadata{format, std::nullopt, "Start", std::nullopt};
}

// Needs kMain to be held with at least one passage. The targets are copied, so a list stays valid
// after the documents are replaced.
std::vector<std::string> link_targets(const tolm_server::state::ServerStateInner& state) {
    std::vector<std::string> out;
    for (const auto& link : state.workspace.get_document(kMain)->passages.at(0).links) out.push_back(link.target);
    return out;
}

}  // namespace

TEST(FormatChange, FilesFollowTheResolvedFormatAndThePluginsTheirFiles) {
    tolm_server::state::ServerStateInner state;
    state.workspace = tolm_core::workspace::Workspace(Url::parse("file:///p").value());
    hold(state, kLib, "::Lib [widget]\n<<widget \"w\">><</widget>>\n", StoryFormat::SugarCube);
    hold(state, kMain, "::Start\n<<link \"Go\" \"Hall\">><</link>>\n::Hall\nx\n",
         StoryFormat::SugarCube);
    hold(state, kScript, "var x = 1;\n", StoryFormat::SugarCube);
    const auto* sugarcube = state.format_registry.get(StoryFormat::SugarCube);
    ASSERT_TRUE(sugarcube->is_custom_macro("w"));

    set_format(state, StoryFormat::SugarCube);
    // The files were held as SugarCube already, so none is stale.
    EXPECT_EQ(format_change::reparse_stale_documents(state).files, 0u);

    set_format(state, StoryFormat::Harlowe);
    auto change = format_change::reparse_stale_documents(state).change;
    ASSERT_TRUE(change);
    EXPECT_EQ(change->format, StoryFormat::Harlowe);
    EXPECT_EQ(change->workspace_uri, "file:///p");
    std::sort(change->document_uris.begin(), change->document_uris.end());
    EXPECT_EQ(change->document_uris, (std::vector<std::string>{kLib, kMain}));  // no .js file
    for (const auto& document : state.workspace.documents()) {
        EXPECT_EQ(document.format, StoryFormat::Harlowe) << document.uri;
        // The version is still the 3 that hold() gave: the text is the same, only its reading
        // changed.
        EXPECT_EQ(document.version, 3) << document.uri;
    }
    // The link to Hall was written as a SugarCube macro, which Harlowe does not read as a link.
    EXPECT_TRUE(link_targets(state).empty());
    EXPECT_FALSE(sugarcube->is_custom_macro("w"));
    // hold() stored no findings, so this entry can only come from the new parse.
    EXPECT_TRUE(state.format_diagnostics.count(kMain));

    // Back to SugarCube: the widget is known again and the macro link is back.
    set_format(state, StoryFormat::SugarCube);
    ASSERT_TRUE(format_change::reparse_stale_documents(state).change);
    EXPECT_TRUE(sugarcube->is_custom_macro("w"));
    EXPECT_EQ(link_targets(state), std::vector<std::string>{"Hall"});

    // The configured format wins over the StoryData passage.
    state.workspace.config.format = "chapbook";
    ASSERT_TRUE(format_change::reparse_stale_documents(state).change);
    EXPECT_EQ(state.workspace.get_document(kMain)->format, StoryFormat::Chapbook);
}
