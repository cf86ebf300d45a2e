#pragma once
// "tolm/formats/list" and "tolm/formats/refresh": the catalogue of installed
// story formats and the project format's place in the managed cache. The
// operations take the values they need from the server state explicitly; the
// refresh hands back the new catalogue for the caller to store.
#include <optional>
#include <string>
#include <vector>

#include "core/workspace/story_metadata.hpp"
#include "formats/format_meta.hpp"
#include "server/lsp_ext/params.hpp"
#include "server/lsp_ext/results_formats.hpp"

namespace tolm_server::handlers::formats {

lsp_ext::TolmFormatEntry format_to_entry(const tolm_formats::format_meta::InstalledFormat& format);

struct FormatsRefreshOutcome {
    lsp_ext::TolmFormatsRefreshResponse response;
    // Replaces the server's whole catalogue.
    std::vector<tolm_formats::format_meta::InstalledFormat> catalogue;
};

// Resolves the story-formats directory (the request's non-empty
// `storyformats_path`, else the project file's) and scans it; an
// unresolvable directory gives an empty catalogue, never a failure.
FormatsRefreshOutcome refresh_formats(const lsp_ext::TolmFormatsRefreshParams& request,
                                      const std::optional<std::string>& configured_storyformats_path);

// Reports the catalogue, or the formats of the request's `path_override`
// (scanned, not stored), with the project's format, version and cache state.
lsp_ext::TolmFormatsListResponse list_formats(
    const lsp_ext::TolmFormatsListParams& request,
    const std::vector<tolm_formats::format_meta::InstalledFormat>& catalogue,
    const std::optional<std::string>& configured_storyformats_path,
    const std::optional<tolm_core::workspace::StoryMetadata>& story_metadata,
    const std::optional<std::string>& global_storage_path);

}  // namespace tolm_server::handlers::formats
