#pragma once
// "tolm/build", "tolm/play" and "tolm/compilerDetect": compiling the story
// with the outside Tweego compiler. The operations here work on values copied
// out of the server state (a BuildSnapshot) and report every decision through
// a sink of "tolm/buildOutput" lines, called in order; they never fail with a
// protocol error.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/passage.hpp"
#include "core/uri/url.hpp"
#include "core/workspace/config.hpp"
#include "server/lsp_ext/notifications.hpp"
#include "server/lsp_ext/params.hpp"
#include "server/lsp_ext/results_build.hpp"

namespace tolm_server::handlers::build {

// Receives one "tolm/buildOutput" line; returns once it has been sent.
using BuildOutputSink = std::function<void(const lsp_ext::TolmBuildOutput&)>;

// What a build copies out of the shared state before it starts.
struct BuildSnapshot {
    tolm_core::uri::Url root;
    tolm_core::workspace::TolmConfig config;
    // Both absent when the project has no StoryData.
    std::optional<tolm_core::passage::StoryFormat> story_format;
    std::optional<std::string> format_version;
    std::optional<std::string> story_title;  // see extract_story_title
    std::optional<std::string> global_storage_path;
};

// The whole build: resolves compiler, sources, story formats and output,
// runs the compiler and answers with its result.
lsp_ext::TolmBuildResponse run_build(const BuildSnapshot& snapshot, const lsp_ext::TolmBuildParams& request,
                                     const BuildOutputSink& emit);

// The same build for "tolm/play", answered with the HTML file's path or the
// error texts joined by line feeds.
lsp_ext::TolmPlayResponse run_play(const BuildSnapshot& snapshot, const lsp_ext::TolmPlayParams& request,
                                   const BuildOutputSink& emit);

// The second half of the build: argument list, process, output forwarding
// and the result record. `tweego_path` is the TWEEGO_PATH value, if any.
lsp_ext::TolmBuildResponse run_tweego(const std::string& compiler, const std::filesystem::path& source_dir,
                                      const std::filesystem::path& output_file, const std::filesystem::path& root_path,
                                      const lsp_ext::TolmBuildParams& request,
                                      const tolm_core::workspace::TolmConfig& config,
                                      const std::optional<std::string>& tweego_path, const BuildOutputSink& emit);

// "tolm/compilerDetect": the configured compiler path when it exists, the
// managed copy under the global storage directory, then the search path.
// `root_text` is the workspace root URL's text, for the mismatch warning.
lsp_ext::TolmCompilerDetectResponse compiler_detect(const lsp_ext::TolmCompilerDetectParams& request,
                                                    std::string_view root_text,
                                                    const std::optional<std::string>& configured_compiler_path,
                                                    const std::optional<std::string>& global_storage_path);

// The story title from the passage named "StoryTitle" (nullptr when the
// workspace has none): its text blocks concatenated and trimmed; nothing when
// that is empty.
std::optional<std::string> extract_story_title(const tolm_core::passage::Passage* story_title);

// A directory setting made relative: trimmed, a drive prefix such as "C:"
// dropped, then any leading run of '/', '\\', "./" and ".\\" dropped.
std::string force_relative(std::string_view setting);

// True when the directory holds an entry called "tweego".
bool is_toolchain_dir(const std::filesystem::path& dir);

// A file stem from a story title: control characters, DEL and
// " \ * / : < > ? | become '_', cut to 80 characters; "index" when blank.
std::string sanitize_filename(std::string_view title);

// The first number after `label` in a statistics line such as
// "Passages: 12 | Words: 3400".
std::optional<std::string> extract_stat(std::string_view line, std::string_view label);

// True when `path` lies inside `dir` or is `dir`, comparing whole components.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& dir);

}  // namespace tolm_server::handlers::build
