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

// Positions as an editor counts them, where a line ends at "\n", "\r\n" or a
// lone "\r". Offsets must be asked in ascending order and lie on character
// boundaries, never between the two bytes of "\r\n".
class EditorPositions {
public:
    explicit EditorPositions(std::string_view text) : text_(text) {}
    position::Position at(std::size_t offset);

private:
    std::string_view text_;
    std::size_t offset_ = 0;
    position::Position position_;
};

}  // namespace tolm_server::handlers::helpers::text_edit
