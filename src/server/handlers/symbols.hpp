#pragma once
// "textDocument/documentSymbol" and "workspace/symbol": the passages of one
// file as a flat outline, and a case-insensitive search over the passage
// names of every cached document. Format-independent; no plugin is asked.
#include <nlohmann/json.hpp>
#include <string>

#include "core/passage.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::semantic {

using json = nlohmann::json;

// The protocol SymbolKind of a passage: Constant (14) for "StoryTitle" and
// "StoryData", Module (2) for every other passage.
int passage_symbol_kind(const tolm_core::passage::Passage& passage);

// The outline of the document stored under `key` (already normalised), one
// DocumentSymbol per passage in file order; null when the text is not cached,
// the workspace does not hold the document or it has no passage.
json document_symbol_inner(const state::ServerStateInner& inner, const std::string& key);

json document_symbol(state::StateLock& inner, const json& params);

// SymbolInformation for every passage whose name holds the query as a
// substring ignoring case (every passage for an empty query); null for none.
json symbol(state::StateLock& inner, const json& params);

}  // namespace tolm_server::handlers::semantic
