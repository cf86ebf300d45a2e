#pragma once
// Edits the server hands to the editor for it to apply: single text edits
// and workspace edits of at most one document.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "server/handlers/helpers/position.hpp"

namespace tolm_server::handlers::helpers::text_edit {

struct TextEdit {
    position::Range range;
    std::string new_text;
    bool operator==(const TextEdit&) const = default;
};

// A workspace edit with one text edit for one document, or with no change at
// all (sent as an empty "changes" map).
struct WorkspaceEdit {
    std::optional<std::pair<std::string, TextEdit>> change;
    bool operator==(const WorkspaceEdit&) const = default;
};

nlohmann::json to_json(const TextEdit& edit);
nlohmann::json to_json(const WorkspaceEdit& edit);

}  // namespace tolm_server::handlers::helpers::text_edit
