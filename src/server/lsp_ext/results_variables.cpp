#include "server/lsp_ext/results_variables.hpp"

#include "server/lsp_ext/json_write.hpp"

namespace tolm_server::lsp_ext {

using nlohmann::json;
namespace w = json_write;

json to_json(const TolmVariableLocation& location) {
    json out = json::object();
    out["passage_name"] = location.passage_name;
    out["file_uri"] = location.file_uri;
    out["is_write"] = location.is_write;
    out["line"] = w::u32(location.line);
    out["span"] = w::nullable(location.span);
    return out;
}

json to_json(const TolmVariableProperty& property) {
    json out = json::object();
    out["name"] = property.name;
    out["full_name"] = property.full_name;
    out["state_path"] = property.state_path;
    out["written_in"] = w::list(property.written_in);
    out["read_in"] = w::list(property.read_in);
    out["properties"] = w::list(property.properties);
    out["kind"] = property.kind;
    out["element_shape"] = property.element_shape ? to_json(*property.element_shape) : json(nullptr);
    w::put_omittable(out, "coverage", property.coverage);
    return out;
}

json to_json(const TolmVariableInfo& info) {
    json out = json::object();
    out["name"] = info.name;
    out["state_path"] = info.state_path;
    out["is_temporary"] = info.is_temporary;
    out["written_in"] = w::list(info.written_in);
    out["read_in"] = w::list(info.read_in);
    out["initialized_at_start"] = info.initialized_at_start;
    out["is_unused"] = info.is_unused;
    out["properties"] = w::list(info.properties);
    out["kind"] = info.kind;
    out["element_shape"] = info.element_shape ? to_json(*info.element_shape) : json(nullptr);
    return out;
}

json to_json(const TolmVariableFlowResponse& response) {
    json out = json::object();
    out["variables"] = w::list(response.variables);
    return out;
}

json to_json(const TolmWatchVariable& variable) {
    json out = json::object();
    out["name"] = variable.name;
    out["is_temporary"] = variable.is_temporary;
    out["file_uri"] = variable.file_uri;
    out["last_written_in"] = w::nullable(variable.last_written_in);
    return out;
}

json to_json(const TolmWatchVariablesResponse& response) {
    json out = json::object();
    out["at_passage"] = response.at_passage;
    out["initialized_at_entry"] = w::list(response.initialized_at_entry);
    out["written_in_passage"] = w::list(response.written_in_passage);
    out["read_in_passage"] = w::list(response.read_in_passage);
    out["potentially_uninitialized"] = w::list(response.potentially_uninitialized);
    return out;
}

}  // namespace tolm_server::lsp_ext
