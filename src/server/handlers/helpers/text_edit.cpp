/*
 * Writes edits as the JSON objects of the Language Server Protocol.
 */
#include "server/handlers/helpers/text_edit.hpp"

namespace tolm_server::handlers::helpers::text_edit {

using json = nlohmann::json;

json to_json(const TextEdit& edit) {
    return json{{"range", position::to_json(edit.range)}, {"newText", edit.new_text}};
}

json to_json(const WorkspaceEdit& edit) {
    // Starts as an object so that an edit without a change sends {} and not null.
    json changes = json::object();
    if (edit.change) changes[edit.change->first] = json::array({to_json(edit.change->second)});
    return json{{"changes", std::move(changes)}};
}

}  // namespace tolm_server::handlers::helpers::text_edit
