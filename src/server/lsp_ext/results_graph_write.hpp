#pragma once
// "tolm/graph" written straight into the reply's text, member for member as
// `to_json` writes it.
#include "server/jsonrpc/json_writer.hpp"
#include "server/lsp_ext/results_graph.hpp"

namespace tolm_server::lsp_ext {

void write_json(jsonrpc::JsonWriter& out, const TolmGraphNode& node);
void write_json(jsonrpc::JsonWriter& out, const TolmGraphEdge& edge);
void write_json(jsonrpc::JsonWriter& out, const TolmGameLoop& loop);
void write_json(jsonrpc::JsonWriter& out, const TolmGraphResponse& response);

}  // namespace tolm_server::lsp_ext
