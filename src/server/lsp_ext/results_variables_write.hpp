#pragma once
// "tolm/variableFlow" written straight into the reply's text: the one wire
// form of the variable-flow records. Keys in ascending order; an absent
// coverage is left out, an absent element shape or span is null.
#include "server/jsonrpc/json_writer.hpp"
#include "server/lsp_ext/results_variables.hpp"

namespace tolm_server::lsp_ext {

void write_json(jsonrpc::JsonWriter& out, const TolmVariableLocation& location);
void write_json(jsonrpc::JsonWriter& out, const TolmVariableProperty& property);
void write_json(jsonrpc::JsonWriter& out, const TolmVariableInfo& info);
void write_json(jsonrpc::JsonWriter& out, const TolmVariableFlowResponse& response);

}  // namespace tolm_server::lsp_ext
