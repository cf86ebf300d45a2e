#pragma once
// "tolm/graph" and "tolm/updatePositions": the story graph as the
// extension's graph view shows it, and the passage positions that view moves
// written back into the passage headers through the editor.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/handlers/helpers/text_edit.hpp"
#include "server/jsonrpc/message.hpp"
#include "server/lsp_ext/params.hpp"
#include "server/lsp_ext/results_graph.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::graph {

// Every passage as a node, every graph edge with its kind, the game loops and
// the layout name. An empty graph of a workspace that holds passages is
// rebuilt first (under the write side of the lock). Never fails.
lsp_ext::TolmGraphResponse tolm_graph(state::StateLock& lock, const lsp_ext::TolmGraphParams& params);

// What "tolm/updatePositions" asks the editor to apply.
struct PositionEditPlan {
    // By file URI, one edit per header line: the whole line, its line
    // terminator excluded, replaced by the rewritten header.
    std::map<std::string, std::vector<helpers::text_edit::TextEdit>> edits;
    std::vector<std::string> errors;                       // in update order
    std::uint32_t updated_count = 0;                       // updates that rewrote a header
};

// Finds and rewrites the header line of each update's passage in the current
// texts. Several updates of one passage fold into one edit of its line.
PositionEditPlan plan_position_updates(const state::ServerStateInner& state,
                                       const std::vector<lsp_ext::TolmPositionUpdate>& updates);

// The `ApplyWorkspaceEditParams` of a plan: a `changes` map, no label.
nlohmann::json apply_edit_params(const PositionEditPlan& plan);

// Sends "workspace/applyEdit" with the given parameters and returns the
// editor's answer (an error when there is none).
using ApplyEdit = std::function<jsonrpc::Reply(const nlohmann::json& params)>;

// Plans under the write side of the lock, releases it, then asks the editor
// to apply the edits. The server's own texts change only when the editor
// reports the changed documents, so an edit the editor refuses leaves the
// model as it was.
lsp_ext::TolmUpdatePositionsResponse tolm_update_positions(state::StateLock& lock, const ApplyEdit& apply,
                                                           const lsp_ext::TolmUpdatePositionsParams& params);

}  // namespace tolm_server::handlers::graph
