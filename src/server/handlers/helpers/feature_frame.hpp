#pragma once
// Steps that most feature handlers share: finding the text a request refers
// to together with its model, and answering a list as null when it is empty.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/document.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::helpers::feature_frame {

struct CachedDocument {
    std::string_view text;
    // Null when the workspace does not hold the document.
    const tolm_core::document::Document* document = nullptr;
};

// The cached text of the document under `key`; none when it is not cached.
std::optional<CachedDocument> cached_document(const state::ServerStateInner& inner, const std::string& key);

// The line index that editor changes keep for the cached text under `key`;
// null when none is kept for that text (callers then make one).
const position::LineIndex* kept_line_index(const state::ServerStateInner& inner, const std::string& key);

// Null for an empty list, else the list.
nlohmann::json list_or_null(nlohmann::json::array_t items);

}  // namespace tolm_server::handlers::helpers::feature_frame
