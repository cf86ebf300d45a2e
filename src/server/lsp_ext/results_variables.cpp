/*
 * Builds the tree for the watch result: the at_passage text and four lists of one record type. The
 * lists are filled independently of each other here, so a variable that stands in two of them has
 * its record written twice.
 */
#include "server/lsp_ext/results_variables.hpp"

#include "server/lsp_ext/json_write.hpp"

namespace tolm_server::lsp_ext {

using nlohmann::json;
namespace w = json_write;

json to_json(const TolmWatchVariable& variable) {
    json out = json::object();
    out["name"] = variable.name;
    out["is_temporary"] = variable.is_temporary;
    out["file_uri"] = variable.file_uri;
    // Assigned in either case, so the key exists even when the optional holds nothing.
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
