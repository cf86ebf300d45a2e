/*
 * Lists the installed story formats and rescans the directory they come from. A refresh picks a
 * directory, scans it and returns the new catalogue beside the response; the server method then
 * stores that catalogue, and later list requests read it. A list request with a path override
 * scans that path instead and leaves the stored catalogue alone. The refresh touches the shared
 * state only in two short locked steps, before and after the scan.
 */
#include "server/handlers/formats.hpp"

#include "server/state.hpp"

#include <filesystem>
#include <system_error>

#include "server/handlers/helpers/compiler.hpp"
#include "server/logging.hpp"

namespace tolm_server::handlers::formats {

namespace fs = std::filesystem;
namespace compiler = helpers::compiler;
using tolm_core::passage::StoryFormat;
using tolm_formats::format_meta::InstalledFormat;

namespace {

constexpr std::string_view kLogTarget = "tolm_server::handlers::formats";

// The directory holding `dir`: trailing separators are not a component, and
// a root has no parent.
std::optional<std::string> parent_text(const std::string& dir) {
    fs::path path(dir);
    while (!path.empty() && path.filename().empty() && path != path.root_path()) path = path.parent_path();
    // "/a/b/" first loses its trailing separator to become "/a/b", and the result is "/a". A path
    // that is empty or only a root stops here without a value.
    if (path.empty() || path == path.root_path()) return std::nullopt;
    return compiler::path_text(path.parent_path());
}

std::vector<lsp_ext::TolmFormatEntry> to_entries(const std::vector<InstalledFormat>& formats) {
    std::vector<lsp_ext::TolmFormatEntry> entries;
    entries.reserve(formats.size());
    for (const InstalledFormat& format : formats) entries.push_back(format_to_entry(format));
    return entries;
}

}  // namespace

lsp_ext::TolmFormatEntry format_to_entry(const InstalledFormat& format) {
    const auto& meta = format.meta;
    // The values are matched to the entry's fields by position, so their order must follow the
    // declaration of TolmFormatEntry.
    return lsp_ext::TolmFormatEntry{meta.name,   meta.version, meta.description, meta.author,  meta.license,
                                    meta.source, meta.url,     format.dir,       format.dir_name};
}

FormatsRefreshOutcome refresh_formats(const lsp_ext::TolmFormatsRefreshParams& request,
                                      const std::optional<std::string>& configured_storyformats_path) {
    std::optional<std::string> configured;
    // An empty path in the request counts as no path. The configured value is passed on as it is,
    // empty or not.
    if (request.storyformats_path && !request.storyformats_path->empty()) {
        configured = request.storyformats_path;
    } else {
        configured = configured_storyformats_path;
    }

    FormatsRefreshOutcome outcome;
    if (auto dir = compiler::resolve_storyformats_dir(configured)) {
        outcome.catalogue = tolm_formats::format_meta::scan_storyformats_dir(*dir);
        outcome.response.resolved_dir = compiler::path_text(*dir);
    }
    log::info(kLogTarget, "Refreshed storyformats catalog: {} format(s) from {}", outcome.catalogue.size(),
              outcome.response.resolved_dir.value_or("(none resolved)"));
    // Success is reported even when no directory was resolved; a client can tell that case by the
    // unset resolved_dir and a count of 0.
    outcome.response.success = true;
    outcome.response.format_count = outcome.catalogue.size();
    return outcome;
}

lsp_ext::TolmFormatsListResponse list_formats(const lsp_ext::TolmFormatsListParams& request,
                                              const std::vector<InstalledFormat>& catalogue,
                                              const std::optional<std::string>& configured_storyformats_path,
                                              const std::optional<tolm_core::workspace::StoryMetadata>& story_metadata,
                                              const std::optional<std::string>& global_storage_path) {
    lsp_ext::TolmFormatsListResponse response;
    if (story_metadata) {
        response.project_format = std::string(tolm_core::passage::to_string(story_metadata->format));
        response.project_format_version = story_metadata->format_version;
        // The cache is asked only when a storage path and a format version are both known and the
        // format is not Core. Otherwise the field keeps its default.
        if (global_storage_path && story_metadata->format_version && story_metadata->format != StoryFormat::Core) {
            response.project_format_cached = compiler::is_format_cached(
                *global_storage_path, story_metadata->format, *story_metadata->format_version);
        }
    }
    response.configured_path = configured_storyformats_path;

    if (!request.path_override) {
        response.formats = to_entries(catalogue);
        // The directory is derived from the first entry: a format in "/f/one" gives "/f". With an
        // empty catalogue resolved_dir stays unset.
        if (!catalogue.empty()) response.resolved_dir = parent_text(catalogue.front().dir);
        return response;
    }
    const std::string& override_path = *request.path_override;
    std::error_code ec;
    // The error_code overload returns false instead of throwing when the path cannot be examined,
    // so such an override gives an empty list. The path is still echoed back as resolved_dir.
    if (fs::is_directory(fs::path(override_path), ec)) {
        response.formats = to_entries(tolm_formats::format_meta::scan_storyformats_dir(override_path));
    }
    response.resolved_dir = override_path;
    return response;
}

}  // namespace tolm_server::handlers::formats

namespace tolm_server::state {

lsp_ext::TolmFormatsListResponse ServerState::tolm_formats_list(const lsp_ext::TolmFormatsListParams& params) {
    auto guard = inner->read();
    return handlers::formats::list_formats(params, guard->installed_formats, guard->workspace.config.storyformats_path,
                                           guard->workspace.metadata, guard->global_storage_path);
}

lsp_ext::TolmFormatsRefreshResponse ServerState::tolm_formats_refresh(
    const lsp_ext::TolmFormatsRefreshParams& params) {
    std::optional<std::string> configured;
    {
        // The path is copied so that the guard can be released before the scan. Directory reading
        // then happens without the lock, and the write guard below covers just the move of the
        // finished catalogue.
        auto guard = inner->read();
        configured = guard->workspace.config.storyformats_path;
    }
    auto outcome = handlers::formats::refresh_formats(params, configured);
    {
        auto guard = inner->write();
        // Moving the catalogue out leaves the response intact, since its format count was stored
        // as a number earlier.
        guard->installed_formats = std::move(outcome.catalogue);
    }
    return outcome.response;
}

}  // namespace tolm_server::state
