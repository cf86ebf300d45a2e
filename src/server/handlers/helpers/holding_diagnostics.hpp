#pragma once
// The plugin diagnostics of a document that hold for the story's version of
// its format: a rule a version of the format made holds from that version on.
#include <optional>
#include <string_view>
#include <vector>

#include "core/workspace/story_metadata.hpp"
#include "formats/plugin/parse_result.hpp"

namespace tolm_server::handlers::helpers::diagnostics {

// `groups` itself when every diagnostic of it holds for a story on `version`
// of its format, else a copy without the others, kept in `storage`. `text`
// is the document's text, which the groups' ranges address.
const std::vector<tolm_formats::plugin::PassageDiagnosticGroup>* holding_groups(
    const std::vector<tolm_formats::plugin::PassageDiagnosticGroup>* groups, std::string_view text,
    std::optional<tolm_core::workspace::FormatVersion> version,
    std::vector<tolm_formats::plugin::PassageDiagnosticGroup>& storage);

}  // namespace tolm_server::handlers::helpers::diagnostics
