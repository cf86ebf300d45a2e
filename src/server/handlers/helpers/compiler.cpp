/*
 * Looks for a usable Tweego and builds the paths under which the compiler and the story formats
 * are kept. The compiler lookups may start a child process and wait for it, while the format
 * functions work on paths and touch the disk only to test whether something is there. The managed
 * cache is built in layers: the version is checked first, the entry path is made from it, the
 * marker path from the entry, and the cache test looks for the marker, so a refused version yields
 * nothing at each step.
 */
#include "server/handlers/helpers/compiler.hpp"


#include <system_error>

#include "core/text.hpp"
#include "server/logging.hpp"
#include "server/process/child_process.hpp"

namespace tolm_server::handlers::helpers::compiler {

namespace fs = std::filesystem;
using tolm_core::passage::StoryFormat;

namespace {

constexpr std::string_view kLogTarget = "tolm_server::handlers::helpers::compiler";

// The first line of a process's output: up to the first line feed, a carriage
// return right before it dropped; empty when there is no output.
std::string first_line(std::string_view bytes) {
    // Cleaned before the search, so the cut is made in valid UTF-8. In "2.1\r\nmore" the line feed
    // is at 4, the carriage return at 3 is dropped as well, and "2.1" is left.
    std::string text = tolm_core::text::sanitize_utf8(bytes);
    std::size_t end = text.find('\n');
    if (end == std::string::npos) return text;
    if (end > 0 && text[end - 1] == '\r') --end;
    return text.substr(0, end);
}

bool entry_exists(const fs::path& path) {
    // With an error code passed in, a lookup that fails, say for lack of permission, counts as
    // absent instead of throwing.
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

std::string path_text(const fs::path& path) { return tolm_core::text::sanitize_utf8(path.native()); }

std::optional<std::string> which_compiler() {
    if (auto found = process::find_in_path("tweego")) return found;
    process::ProcessSpec spec;
    spec.program = "tweego";
    spec.args = {"--version"};
    // Being able to start is enough here; detect_compiler_version also asks for a successful exit.
    if (process::run_process(spec).ok()) return std::string("tweego");
    return std::nullopt;
}

std::optional<std::string> detect_compiler_version(const std::string& path) {
    process::ProcessSpec spec;
    spec.program = path;
    spec.args = {"--version"};
    auto output = process::run_process(spec);
    if (!output.ok() || !output->success()) return std::nullopt;
    return first_line(output->stdout_bytes);
}

std::optional<fs::path> resolve_storyformats_dir(const std::optional<std::string>& configured) {
    if (configured) {
        std::error_code ec;
        if (fs::is_directory(fs::path(*configured), ec)) {
            log::debug(kLogTarget, "Resolved storyformats dir from config: {}", *configured);
            return fs::path(*configured);
        }
        log::debug(kLogTarget, "Configured storyformats path does not exist or is not a directory: {}", *configured);
    }
    log::debug(kLogTarget, "No storyformats directory resolved from config");
    return std::nullopt;
}

std::string_view format_dir_name(StoryFormat format) {
    switch (format) {
        case StoryFormat::Core:
        case StoryFormat::SugarCube: return "sugarcube-2";
        case StoryFormat::Harlowe: return "harlowe-3";
        case StoryFormat::Chapbook: return "chapbook-1";
        case StoryFormat::Snowman: return "snowman-2";
    }
    // Reached only by a value outside the enumerators.
    return "sugarcube-2";
}

fs::path managed_compiler_path(const fs::path& global_storage) { return global_storage / "tweego" / "tweego"; }

bool is_plain_version(std::string_view version) {
    if (version == "." || version == "..") return false;
    // The explicit length 3 keeps the NUL in the set; a view made from the literal alone would end
    // before it.
    return version.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<fs::path> managed_cache_entry(const fs::path& global_storage, StoryFormat format,
                                            std::string_view version) {
    if (!is_plain_version(version)) return std::nullopt;
    std::string entry(format_dir_name(format));
    entry += '@';
    entry += version;
    return global_storage / "storyformats" / entry;
}

std::optional<fs::path> managed_cache_marker(const fs::path& global_storage, StoryFormat format,
                                             std::string_view version) {
    auto entry = managed_cache_entry(global_storage, format, version);
    if (!entry) return std::nullopt;
    return *entry / std::string(format_dir_name(format)) / "format.js";
}

bool is_format_cached(const fs::path& global_storage, StoryFormat format, std::string_view version) {
    auto marker = managed_cache_marker(global_storage, format, version);
    return marker && entry_exists(*marker);
}

}  // namespace tolm_server::handlers::helpers::compiler
