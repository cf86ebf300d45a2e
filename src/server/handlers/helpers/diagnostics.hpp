#pragma once
// The workspace analysis with the story format's variable findings, and the
// publication of every document's complete diagnostics list.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/graph/diagnostic.hpp"
#include "core/workspace/config.hpp"
#include "core/workspace/workspace.hpp"
#include "formats/plugin/format_registry.hpp"
#include "formats/plugin/parse_result.hpp"
#include "server/handlers/helpers/position.hpp"
#include "server/jsonrpc/client.hpp"

namespace tolm_server::handlers::helpers::diagnostics {

using tolm_core::graph::DiagnosticKind;
using tolm_core::graph::GraphDiagnostic;
using FormatDiagnosticsMap =
    std::unordered_map<std::string, std::vector<tolm_formats::plugin::PassageDiagnosticGroup>>;
using OpenDocumentsMap = std::unordered_map<std::string, std::string>;

struct RelatedInformation {
    std::string uri;
    position::Range range;
    std::string message;
    bool operator==(const RelatedInformation&) const = default;
};

// One protocol diagnostic as it goes to the editor (source "tolm").
struct PublishedDiagnostic {
    position::Range range;
    int severity = 1;  // 1 error, 2 warning, 3 information, 4 hint
    std::string code;
    std::string message;
    std::optional<std::vector<RelatedInformation>> related_information;
    bool operator==(const PublishedDiagnostic&) const = default;
};

nlohmann::json to_json(const RelatedInformation& info);
nlohmann::json to_json(const PublishedDiagnostic& diagnostic);

// The protocol severity of a kind: the configured one, the default without an
// entry, none when configured "Off".
std::optional<int> severity_for(DiagnosticKind kind, const tolm_core::workspace::TolmConfig& config);
int default_severity(DiagnosticKind kind);

// The format plugin's variable findings as workspace diagnostics.
std::vector<GraphDiagnostic> format_variable_findings(const tolm_core::workspace::Workspace& workspace,
                                                      const tolm_formats::plugin::FormatRegistry& registry);

// The structural analysis plus the format plugin's variable findings and,
// for the Core format, the format-level findings. `open_documents` holds the
// texts of the documents (the StoryData passage's among them).
std::vector<GraphDiagnostic> analyze_with_format_vars(const tolm_core::workspace::Workspace& workspace,
                                                      const tolm_formats::plugin::FormatRegistry& registry,
                                                      const OpenDocumentsMap& open_documents);

// A format that StoryData names but no plugin reads ("Paloma", "Twine 1"),
// while the story is read with the core rules: the finding on the StoryData
// passage that the story metadata comes from, naming the format as written
// there. None when StoryData names no format (the compiler's default runs
// the story) or a format the server knows.
std::optional<GraphDiagnostic> unsupported_format_finding(const tolm_core::workspace::Workspace& workspace,
                                                          const OpenDocumentsMap& open_documents);

// The findings about the StoryData passage and the start passage: the
// workspace's checks and the unsupported format.
std::vector<GraphDiagnostic> story_data_findings(const tolm_core::workspace::Workspace& workspace,
                                                 const OpenDocumentsMap& open_documents);

// Where the related locations of workspace diagnostics come from.
class RelatedSource {
public:
    virtual ~RelatedSource() = default;
    // As `build_related_information_for_push`.
    virtual std::optional<std::vector<RelatedInformation>> build(DiagnosticKind kind, std::string_view name,
                                                                 std::string_view message,
                                                                 const std::vector<char>& sigils) = 0;
};

// One document's list: its workspace diagnostics (in their order, with
// severities from the configuration, ranges in `lines`, the text of the
// document, and related locations), then its plugin diagnostics: those of
// its parse and, with `plugin`, those that depend on other files. With
// `workspace` (which holds `document`) the document's passages are found
// through its name index.
std::vector<PublishedDiagnostic> build_document_diagnostics(
    const position::LineIndex& lines, const tolm_core::document::Document* document,
    const std::vector<const GraphDiagnostic*>& diagnostics,
    const std::vector<tolm_formats::plugin::PassageDiagnosticGroup>* format_groups,
    const tolm_core::workspace::TolmConfig& configuration, const std::vector<char>& sigils, RelatedSource& related,
    const tolm_formats::plugin::FormatPlugin* plugin, std::string_view uri,
    const tolm_core::workspace::Workspace* workspace = nullptr);

// The pieces of such a list. One workspace finding, with the range of
// `own` (the document's first passage of its name; without one, the name
// searched in the text; a StoryData that does not read, the one of
// `document` whose fault it names; the format StoryData names, the one of
// `document` that reads); none when its severity is off.
std::optional<PublishedDiagnostic> published_finding(const position::LineIndex& lines,
                                                     const tolm_core::document::Document* document,
                                                     const tolm_core::passage::Passage* own,
                                                     const GraphDiagnostic& finding,
                                                     const tolm_core::workspace::TolmConfig& configuration,
                                                     const std::vector<char>& sigils, RelatedSource& related);
// The plugin diagnostics of groups, in order.
void append_published_groups(const position::LineIndex& lines,
                             const std::vector<tolm_formats::plugin::PassageDiagnosticGroup>& groups,
                             std::vector<PublishedDiagnostic>& out);
// The first passage of `document` named `name`, through the workspace's
// name index; null without one.
const tolm_core::passage::Passage* own_passage(const tolm_core::workspace::Workspace& workspace,
                                               const tolm_core::document::Document* document, std::string_view name);

// The URI under which the findings filed under the workspace root are
// published (the story-level findings of a story without a StoryData
// passage): the root's own, where the editor shows them for the folder;
// none when the server has no workspace folder.
std::optional<std::string> root_findings_uri(const tolm_core::workspace::Workspace& workspace);

// What `publish_all_diagnostics` sends: one list per document (the union of
// the keys of both maps, and the root's URI while findings are filed under
// it), workspace diagnostics first, then the plugin's:
// those of the file's parse and, with `plugin`, those that depend on other
// files (decided now, against every definition registered).
// Linear in the number of diagnostics and the size of the texts.
std::vector<std::pair<std::string, std::vector<PublishedDiagnostic>>> build_all_diagnostics(
    const std::vector<GraphDiagnostic>& diagnostics, const std::vector<char>& sigils,
    const FormatDiagnosticsMap& format_diagnostics, const OpenDocumentsMap& open_documents,
    const tolm_core::workspace::Workspace& workspace, const tolm_core::workspace::TolmConfig& configuration,
    const tolm_formats::plugin::FormatPlugin* plugin = nullptr);

// Sends "textDocument/publishDiagnostics" for every document of
// `build_all_diagnostics`, one after the other.
void publish_all_diagnostics(jsonrpc::Client& client, const std::vector<GraphDiagnostic>& diagnostics,
                             const std::vector<char>& sigils, const FormatDiagnosticsMap& format_diagnostics,
                             const OpenDocumentsMap& open_documents,
                             const tolm_core::workspace::Workspace& workspace,
                             const tolm_core::workspace::TolmConfig& configuration,
                             const tolm_formats::plugin::FormatPlugin* plugin = nullptr);

// Related locations of one workspace diagnostic. For a broken link, `name`
// is the passage holding the link; the entries point at the links of the
// passages of that name (and of no other) to the missing target that
// `message` names, so a hub that many passages link to costs each of their
// diagnostics only its own links.
std::optional<std::vector<RelatedInformation>> build_related_information_for_push(
    const OpenDocumentsMap& open_documents, const tolm_core::workspace::Workspace& workspace, DiagnosticKind kind,
    std::string_view name, std::string_view message, const std::vector<char>& sigils);

// The "textDocument/publishDiagnostics" parameters of one list.
nlohmann::json publication(const std::string& uri, const std::vector<PublishedDiagnostic>& list);
// The same written straight as JSON text, for long lists.
jsonrpc::RawJson publication_text(const std::string& uri, const std::vector<PublishedDiagnostic>& list);

// The missing target named by a BrokenLink message.
std::optional<std::string> broken_link_target(std::string_view message);

std::size_t count_incoming_links(const tolm_core::workspace::Workspace& workspace, std::string_view name);
std::vector<std::string> incoming_link_sources(const tolm_core::workspace::Workspace& workspace,
                                               std::string_view name);
std::unordered_set<std::string> supplement_seed_with_format_specials(
    std::unordered_set<std::string> seed, const tolm_core::workspace::Workspace& workspace,
    const tolm_formats::plugin::FormatRegistry& registry, tolm_core::passage::StoryFormat format);

}  // namespace tolm_server::handlers::helpers::diagnostics
