/*
 * Answers a request about one passage from a single read guard, so that all parts of the answer
 * describe the same state of the workspace. The lookup by name comes first and ends the request
 * early on a miss. On a hit, the passage's own link list gives the outgoing links, while the
 * incoming ones come from a walk over the passages of every document. Diagnostics are picked by
 * passage name out of the workspace-wide analysis, and the variable lists are built by the
 * variables handlers.
 */
#include "server/handlers/passage_diagnostics.hpp"

#include <fmt/format.h>

#include "core/text.hpp"

#include "server/handlers/helpers/derived_analysis.hpp"
#include "server/handlers/helpers/link_target.hpp"
#include "server/handlers/helpers/root_check.hpp"
#include "server/handlers/variables.hpp"

namespace tolm_server::handlers::passage_diagnostics {

namespace {

constexpr std::string_view kTarget = "tolm_server::handlers::passage_diagnostics";

// Sets only the name and the one diagnostic; the other fields keep their initial values.
lsp_ext::TolmPassageDiagnosticsResponse not_found(const std::string& name) {
    lsp_ext::TolmPassageDiagnosticsResponse response;
    response.passage_name = name;
    response.diagnostics.push_back({"NotFound", fmt::format("Passage '{}' not found in workspace", name)});
    return response;
}

}  // namespace

lsp_ext::TolmPassageDiagnosticsResponse tolm_passage_diagnostics(
    state::StateLock& lock, const lsp_ext::TolmPassageDiagnosticsParams& params) {
    auto guard = lock.read();
    const auto& workspace = guard->workspace;
    helpers::root_check::warn_if_foreign_root(kTarget, "tolm/passageDiagnostics", params.workspace_uri,
                                              workspace.root.as_str());
    const std::string& name = params.passage_name;
    const auto found = workspace.find_passage(name);
    if (!found) return not_found(name);
    const auto& [document, passage] = *found;

    lsp_ext::TolmPassageDiagnosticsResponse response;
    response.passage_name = name;
    response.file_uri = document->uri;
    // Reachable means absent from the set of unreachable names, so a passage that the analysis
    // does not list there is reported as reachable.
    response.is_reachable = !helpers::derived_analysis::unreachable_names(guard)->names.contains(name);
    response.is_special = passage->is_special;
    response.is_metadata = passage->is_metadata_passage();

    for (const auto& link : passage->links) {
        if (!helpers::link_target::is_passage_link(workspace, link)) continue;
        const std::string_view target = workspace.link_target_name(link.target);
        // The last field tells whether the target exists: a link to a missing passage is still
        // listed, marked false.
        response.outgoing_links.push_back({std::string(target), link.display_text, workspace.has_passage(target)});
    }
    for (const auto& doc : workspace.documents()) {
        for (const auto& source : doc.passages) {
            for (const auto& link : source.links) {
                if (workspace.link_target_name(link.target) != name) continue;
                if (!helpers::link_target::is_passage_link(workspace, link)) continue;
                // One entry per link, so a source that links here twice appears twice, and a
                // passage that links to itself appears in both lists. The flag is a plain true
                // because the lookup above has already found the target.
                response.incoming_links.push_back({source.name, link.display_text, true});
            }
        }
    }
    for (const auto& d : helpers::derived_analysis::workspace_diagnostics(guard)->diagnostics) {
        if (d.passage == name) {
            response.diagnostics.push_back({std::string(tolm_core::graph::to_string(d.kind)), d.message});
        }
    }
    response.variable_references = variables::build_passage_variable_references(
        workspace, guard->format_registry, guard->open_documents, name);
    response.temporary_variables = variables::build_passage_temporary_variables(
        workspace, guard->format_registry, guard->open_documents, name);
    return response;
}

}  // namespace tolm_server::handlers::passage_diagnostics

namespace tolm_server::state {

lsp_ext::TolmPassageDiagnosticsResponse ServerState::tolm_passage_diagnostics(
    const lsp_ext::TolmPassageDiagnosticsParams& params) {
    return handlers::passage_diagnostics::tolm_passage_diagnostics(*inner, params);
}

}  // namespace tolm_server::state
