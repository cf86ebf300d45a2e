#pragma once
// "textDocument/selectionRange": from the cursor outwards, the target part
// of the link under it, the whole link, the passage body and the whole
// passage. Every range holds the cursor and strictly holds the one before.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "core/document.hpp"
#include "core/span.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::structure {

using json = nlohmann::json;

// The byte ranges around `offset` in the document's text, innermost first;
// empty when the offset lies in no passage.
std::vector<tolm_core::ByteRange> selection_chain(std::string_view text, const tolm_core::document::Document& document,
                                                  std::size_t offset);

// One SelectionRange per requested position; null for an uncached or unknown
// document.
json selection_range(state::StateLock& inner, const json& params);

}  // namespace tolm_server::handlers::structure
