/*
 * Turns the report on one passage into a JSON tree. The response's overload fills in the plain
 * members and passes five vectors to w::list, and a temporary variable does the same with its own
 * references. Each member gets its key by plain assignment, so a record has the same keys whether
 * or not an optional is set or a list is empty.
 */
#include "server/lsp_ext/results_passage.hpp"

#include "server/lsp_ext/json_write.hpp"

namespace tolm_server::lsp_ext {

using nlohmann::json;
namespace w = json_write;

json to_json(const TolmPassageLink& link) {
    json out = json::object();
    out["passage_name"] = link.passage_name;
    out["display_text"] = w::nullable(link.display_text);
    out["target_exists"] = link.target_exists;
    return out;
}

json to_json(const TolmPassageDiagnostic& diagnostic) {
    json out = json::object();
    out["kind"] = diagnostic.kind;
    out["message"] = diagnostic.message;
    return out;
}

json to_json(const TolmVariableReference& reference) {
    json out = json::object();
    out["variable_name"] = reference.variable_name;
    out["is_write"] = reference.is_write;
    out["line"] = w::u32(reference.line);
    out["file_uri"] = reference.file_uri;
    out["passage_name"] = reference.passage_name;
    // The two bounds are converted independently, so a reference with just one of them set still
    // yields both keys.
    out["span_start"] = w::nullable(reference.span_start);
    out["span_end"] = w::nullable(reference.span_end);
    return out;
}

json to_json(const TolmTemporaryVariable& variable) {
    json out = json::object();
    out["name"] = variable.name;
    out["write_count"] = w::u32(variable.write_count);
    out["read_count"] = w::u32(variable.read_count);
    // These have the same element type as the response's variable_references, so a change to that
    // record affects both lists.
    out["references"] = w::list(variable.references);
    return out;
}

json to_json(const TolmPassageDiagnosticsResponse& response) {
    json out = json::object();
    out["passage_name"] = response.passage_name;
    out["file_uri"] = response.file_uri;
    out["is_reachable"] = response.is_reachable;
    out["is_special"] = response.is_special;
    out["is_metadata"] = response.is_metadata;
    out["outgoing_links"] = w::list(response.outgoing_links);
    out["incoming_links"] = w::list(response.incoming_links);
    out["diagnostics"] = w::list(response.diagnostics);
    out["variable_references"] = w::list(response.variable_references);
    out["temporary_variables"] = w::list(response.temporary_variables);
    return out;
}

}  // namespace tolm_server::lsp_ext
