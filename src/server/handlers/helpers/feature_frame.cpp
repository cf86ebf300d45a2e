/*
 * Looks up what the server state holds under one document key and turns empty result lists into
 * JSON null; without a cached text both lookups find nothing.
 */
#include "server/handlers/helpers/feature_frame.hpp"

namespace tolm_server::handlers::helpers::feature_frame {

std::optional<CachedDocument> cached_document(const state::ServerStateInner& inner, const std::string& key) {
    auto text = inner.open_documents.find(key);
    if (text == inner.open_documents.end()) return std::nullopt;
    return CachedDocument{text->second, inner.workspace.get_document(key)};
}

const position::LineIndex* kept_line_index(const state::ServerStateInner& inner, const std::string& key) {
    auto text = inner.open_documents.find(key);
    auto lines = inner.line_indexes.find(key);
    if (text == inner.open_documents.end() || lines == inner.line_indexes.end()) return nullptr;
    // An index can outlast the text it was built from, so it counts only when it matches the
    // current one.
    return lines->second.indexes(text->second) ? &lines->second : nullptr;
}

nlohmann::json list_or_null(nlohmann::json::array_t items) {
    if (items.empty()) return nullptr;
    // Parentheses matter: braces would wrap the list in another array.
    return nlohmann::json(std::move(items));
}

}  // namespace tolm_server::handlers::helpers::feature_frame
