#include "server/handlers/helpers/text_edit.hpp"

#include <algorithm>

namespace tolm_server::handlers::helpers::text_edit {

using json = nlohmann::json;

json to_json(const TextEdit& edit) {
    return json{{"range", position::to_json(edit.range)}, {"newText", edit.new_text}};
}

json to_json(const WorkspaceEdit& edit) {
    json changes = json::object();
    if (edit.change) changes[edit.change->first] = json::array({to_json(edit.change->second)});
    return json{{"changes", std::move(changes)}};
}

position::Position EditorPositions::at(std::size_t offset) {
    offset = std::min(offset, text_.size());
    if (offset < offset_) {
        offset_ = 0;
        position_ = {};
    }
    std::size_t segment = offset_;
    for (std::size_t i = offset_; i < offset; ++i) {
        const char c = text_[i];
        if (c != '\n' && c != '\r') continue;
        if (c == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') ++i;
        ++position_.line;
        position_.character = 0;
        segment = i + 1;
    }
    if (segment < offset) position_.character += position::utf16_len(text_.substr(segment, offset - segment));
    offset_ = offset;
    return position_;
}

}  // namespace tolm_server::handlers::helpers::text_edit
