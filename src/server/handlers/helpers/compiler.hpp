#pragma once
// Finding the Tweego compiler, asking it for its version, and locating story
// formats: the configured story-formats directory and the managed cache under
// the editor extension's global storage directory.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/passage.hpp"

namespace tolm_server::handlers::helpers::compiler {

// The compiler on the search path: our own search of PATH for an executable
// "tweego" gives its path; failing that, when "tweego --version" can be
// started, the bare name "tweego"; else nothing. Runs synchronously.
std::optional<std::string> which_compiler();

// First line of the standard output of "<path> --version" (line terminator
// removed, not trimmed; empty when it printed nothing); nothing when the
// program cannot be started or exits with failure.
std::optional<std::string> detect_compiler_version(const std::string& path);

// The configured story-formats directory when it is a directory.
std::optional<std::filesystem::path> resolve_storyformats_dir(const std::optional<std::string>& configured);

// The name of a format's directory inside a story-formats directory:
// "sugarcube-2" (Core and SugarCube), "harlowe-3", "chapbook-1", "snowman-2".
std::string_view format_dir_name(tolm_core::passage::StoryFormat format);

// The managed copy of the compiler: S/tweego/tweego.
std::filesystem::path managed_compiler_path(const std::filesystem::path& global_storage);

// True when a version text names nothing but part of one directory entry:
// not "." or "..", and free of '/', '\\' and NUL. Only such a version is used to
// reach into the managed format cache.
bool is_plain_version(std::string_view version);

// The cache entry S/storyformats/D@V for a plain version; nothing otherwise.
std::optional<std::filesystem::path> managed_cache_entry(const std::filesystem::path& global_storage,
                                                         tolm_core::passage::StoryFormat format,
                                                         std::string_view version);
// The file whose presence marks the entry as cached: S/storyformats/D@V/D/format.js.
std::optional<std::filesystem::path> managed_cache_marker(const std::filesystem::path& global_storage,
                                                          tolm_core::passage::StoryFormat format,
                                                          std::string_view version);
// True when the marker of a plain version exists; false for any other version.
bool is_format_cached(const std::filesystem::path& global_storage, tolm_core::passage::StoryFormat format,
                      std::string_view version);

// Path text with bytes that are not valid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

}  // namespace tolm_server::handlers::helpers::compiler
