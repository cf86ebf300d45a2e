#pragma once
// "tolm/graph" written straight into the reply's text: the one wire form of
// the graph records. Keys in ascending order; an absent optional member
// marked "left out when absent" is left out, an absent display text or
// header is null, and a number that is not finite is null.
#include "server/jsonrpc/json_writer.hpp"
#include "server/lsp_ext/results_graph.hpp"

namespace tolm_server::lsp_ext {

void write_json(jsonrpc::JsonWriter& out, const TolmGraphNode& node);
void write_json(jsonrpc::JsonWriter& out, const TolmGraphEdge& edge);
void write_json(jsonrpc::JsonWriter& out, const TolmGameLoop& loop);
void write_json(jsonrpc::JsonWriter& out, const TolmGraphResponse& response);

}  // namespace tolm_server::lsp_ext
