#pragma once
// The story format's variable-string maps kept per document, and the map of
// the whole workspace joined from them, so an edit rebuilds only its own
// document's part.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/passage.hpp"
#include "core/workspace/story_metadata.hpp"
#include "formats/types/definitions.hpp"

namespace tolm_server::incremental {

struct VarStrings {
    // The format whose plugin built the maps; none until they are built.
    std::optional<tolm_core::passage::StoryFormat> format;
    // The format version the dynamic links were resolved and the graph built
    // for (it decides which link targets SugarCube takes for web addresses).
    std::optional<tolm_core::workspace::FormatVersion> format_version;
    // The format every stored document was parsed with, when they share one.
    std::optional<tolm_core::passage::StoryFormat> parsed_format;
    // The plugin's story reading every stored document was parsed under,
    // when they share one.
    std::optional<std::uint64_t> parsed_reading;
    std::map<std::string, tolm_formats::types::VarStringMap, std::less<>> per_document;
    tolm_formats::types::VarStringMap merged;
    // The plugin's signature of the definitions other files' links follow
    // (widget bodies) when the dynamic links were last resolved.
    std::uint64_t cross_file_signature = 0;

    // Joins the documents' maps in walking order into `merged`; true when
    // that changed it.
    bool merge() {
        tolm_formats::types::VarStringMap joined;
        for (const auto& [uri, map] : per_document) {
            for (const auto& [variable, values] : map) {
                auto& joined_values = joined[variable];
                joined_values.texts.insert(joined_values.texts.end(), values.texts.begin(), values.texts.end());
            }
        }
        if (joined == merged) return false;
        merged = std::move(joined);
        return true;
    }
};

}  // namespace tolm_server::incremental
