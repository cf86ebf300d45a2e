#pragma once
// "tolm/variableFlow" and "tolm/watchVariables": the story format's variable
// tree, and for one passage the variables set on entry, written, read and
// possibly read before being set; also the variable lists of one passage
// that "tolm/passageDiagnostics" reports.
#include <string_view>
#include <unordered_map>
#include <string>
#include <vector>

#include "core/workspace/workspace.hpp"
#include "formats/plugin/format_registry.hpp"
#include "formats/types/variables.hpp"
#include "server/lsp_ext/params.hpp"
#include "server/lsp_ext/results_passage.hpp"
#include "server/lsp_ext/results_variables.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::variables {

// The plugin's whole tree (`variable_name` does not narrow it); empty for a
// format that does not track variables. Never fails.
lsp_ext::TolmVariableFlowResponse tolm_variable_flow(state::StateLock& lock,
                                                     const lsp_ext::TolmVariableFlowParams& params);

// Four lists for `at_passage`; all empty for an unknown passage or a format
// that does not track variables. A missing `filter` passes every name, an
// empty one none. Temporary variables are never listed. Never fails.
lsp_ext::TolmWatchVariablesResponse tolm_watch_variables(state::StateLock& lock,
                                                         const lsp_ext::TolmWatchVariablesParams& params);

std::vector<lsp_ext::TolmVariableProperty> convert_properties(
    std::vector<tolm_formats::types::VariablePropertyNode> nodes);
lsp_ext::TolmVariableProperty convert_property_node(tolm_formats::types::VariablePropertyNode node);

using OpenDocuments = std::unordered_map<std::string, std::string>;

// The plugin's references of the passage, sorted stably by line and then by
// variable name (byte order).
std::vector<lsp_ext::TolmVariableReference> build_passage_variable_references(
    const tolm_core::workspace::Workspace& workspace, const tolm_formats::plugin::FormatRegistry& registry,
    const OpenDocuments& open_documents, std::string_view passage_name);
// The plugin's temporary-variable summaries of the passage, in its order.
std::vector<lsp_ext::TolmTemporaryVariable> build_passage_temporary_variables(
    const tolm_core::workspace::Workspace& workspace, const tolm_formats::plugin::FormatRegistry& registry,
    const OpenDocuments& open_documents, std::string_view passage_name);

}  // namespace tolm_server::handlers::variables
