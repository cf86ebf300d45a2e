/*
 * Resolves the compiler, source directory, story formats and output file for a story build, runs
 * the compiler as a child process and turns its output into progress lines and a result record.
 * The public entry points copy what they need out of the shared state under a read lock and then
 * work on that copy alone. Each resolver sends its decisions to the sink as it makes them, so the
 * order of the calls in the build is also the order of the lines the client sees. Play wraps the
 * same build, while compiler detection is a separate and shorter search.
 */
#include "server/handlers/build.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <system_error>
#include <variant>
#include <vector>

#include "core/text.hpp"
#include "server/logging.hpp"
#include "server/handlers/helpers/compiler.hpp"
#include "server/handlers/helpers/root_check.hpp"
#include "server/process/child_process.hpp"
#include "server/lsp_ext/notifications.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::build {

namespace fs = std::filesystem;
namespace compiler = helpers::compiler;
using compiler::path_text;
using lsp_ext::TolmBuildOutput;
using lsp_ext::TolmBuildResponse;

namespace {

constexpr std::string_view kLogTarget = "tolm_server::handlers::build";

constexpr std::string_view kNoCompilerText =
    "No Tweego compiler found. Options:\n"
    "1. Install Tweego and add it to PATH\n"
    "2. Set 'tolm.build.tweegoPath' in Settings to point at your tweego binary\n"
    "3. Use 'Tolm: Configure Build Toolchain' to download Tweego automatically";

// The error_code overload keeps a failed lookup, such as an unreadable parent directory, from
// throwing; it simply counts as "not a directory".
bool is_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Accepts any kind of entry, file or directory, and like the check above treats a lookup error as
// absence instead of throwing.
bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

TolmBuildResponse failed(std::vector<std::string> errors) {
    TolmBuildResponse response;
    response.success = false;
    response.errors = std::move(errors);
    return response;
}

// Lines of a child's output: split at line feeds, a carriage return before a
// line feed dropped, a last line without a line feed kept, no line for empty output.
std::vector<std::string> split_lines(std::string_view bytes) {
    // Child output can hold arbitrary bytes, so it is cleaned before splitting; the offsets below
    // refer to the cleaned text, not to the original bytes.
    std::string text = tolm_core::text::sanitize_utf8(bytes);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::size_t line_end = end;
        // The `line_end > start` test keeps the look-back inside the current line, so an empty
        // line never reads the character before its own start. For "a\r\n\nb" the result is "a",
        // "" and "b".
        if (line_end > start && text[line_end - 1] == '\r') --line_end;
        lines.push_back(text.substr(start, line_end - start));
        start = end + 1;
    }
    return lines;
}

// A directory taken from `.vscode/tolm.json`, joined to the root (an
// absolute one stands for itself) and normalised; nothing when it leads
// outside the workspace.
std::optional<fs::path> contained_in_root(const fs::path& root, const fs::path& setting) {
    // Normalising before the comparison lets ".." take effect first. With root /p, "src/../lib"
    // becomes /p/lib and is accepted, while "../q" becomes /q and is rejected. An absolute /p/src
    // also passes, since joining an absolute path replaces the root.
    fs::path joined = (root / setting).lexically_normal();
    if (!path_starts_with(joined, root.lexically_normal())) return std::nullopt;
    return joined;
}

void send(const BuildOutputSink& emit, std::string line, bool is_error = false) {
    emit(TolmBuildOutput{std::move(line), is_error});
}

// The first source that has a value wins: the request, the project configuration, the search path,
// then the managed copy. The first two are returned without a look at the disk, so a wrong path
// there shows up only when run_tweego fails to start the process. The managed path is derived
// rather than discovered, which is why it alone is checked for existence here.
std::optional<std::string> resolve_compiler(const BuildSnapshot& snapshot, const lsp_ext::TolmBuildParams& request) {
    if (request.compiler_path) return request.compiler_path;
    if (snapshot.config.compiler_path) return snapshot.config.compiler_path;
    if (auto found = compiler::which_compiler()) return found;
    if (snapshot.global_storage_path) {
        fs::path managed = compiler::managed_compiler_path(*snapshot.global_storage_path);
        if (entry_exists(managed)) return path_text(managed);
    }
    return std::nullopt;
}

// Picks the directory to compile, preferring a non-empty request value over a non-empty project
// file value and falling back to the root. It always returns a path: a rejected setting costs a
// warning, not the build. Both settings are resolved against the root but by different rules,
// which is why their origin is remembered.
fs::path resolve_source_dir(const BuildSnapshot& snapshot, const lsp_ext::TolmBuildParams& request,
                            const fs::path& root, const BuildOutputSink& emit) {
    std::optional<std::string> setting;
    bool from_project_file = false;
    if (request.source_dir && !request.source_dir->empty()) {
        setting = request.source_dir;
    } else if (snapshot.config.build.source_dir && !snapshot.config.build.source_dir->empty()) {
        setting = snapshot.config.build.source_dir;
        from_project_file = true;
    }

    fs::path source_dir = root;
    if (setting) {
        if (!from_project_file) {
            // The request value is stripped of its leading separators before joining, because an
            // absolute right-hand side would replace the root altogether. With root /p, "/src"
            // therefore gives /p/src.
            source_dir = root / force_relative(*setting);
        } else if (auto inside = contained_in_root(root, std::string(tolm_core::text::trim(*setting)))) {
            source_dir = *inside;
        } else {
            send(emit,
                 fmt::format("Tolm: WARNING: Source directory '{}' from .vscode/tolm.json lies outside the "
                             "workspace. Using workspace root instead.",
                             *setting),
                 true);
            // Clearing the setting makes the progress line below report the workspace root as the
            // source, in line with `source_dir`, which still holds the root at this point.
            setting.reset();
        }
    }
    send(emit, fmt::format("Tolm: Source directory setting: '{}' (from {})",
                           setting ? *setting : std::string("(empty — using workspace root)"),
                           setting ? "VS Code setting (tolm.build.sourceDir) or .vscode/tolm.json"
                                   : "default (workspace root) — no sourceDir set"));

    // Checked after the setting is resolved, so the test sees the real directory. It catches a
    // source setting that points at the folder where the compiler is installed.
    if (is_toolchain_dir(source_dir)) {
        send(emit,
             fmt::format("Tolm: WARNING: Source directory '{}' appears to be a toolchain directory (contains tweego "
                         "binary), not a source directory. Using workspace root instead.",
                         path_text(source_dir)),
             true);
        source_dir = root;
    }
    send(emit, fmt::format("Tolm: Compiling source from: {}", path_text(source_dir)));
    return source_dir;
}

// The TWEEGO_PATH value, with its one progress line.
std::optional<std::string> resolve_tweego_path(const BuildSnapshot& snapshot, const lsp_ext::TolmBuildParams& request,
                                               const BuildOutputSink& emit) {
    std::optional<std::string> configured;
    if (request.storyformats_path && !request.storyformats_path->empty()) {
        configured = request.storyformats_path;
    } else if (snapshot.config.storyformats_path) {
        configured = snapshot.config.storyformats_path;
    }

    // A configured path settles the matter either way. If it is not a directory, the result is
    // empty and the managed cache is not tried, so the compiler then runs without an added
    // TWEEGO_PATH.
    if (configured) {
        if (is_dir(*configured)) {
            send(emit, fmt::format("Tolm: Story formats: using configured path {}", *configured));
            return configured;
        }
        send(emit, fmt::format("Tolm: WARNING: Configured story formats path '{}' does not exist", *configured));
        return std::nullopt;
    }

    const auto& storage = snapshot.global_storage_path;
    const auto& format = snapshot.story_format;
    const auto& version = snapshot.format_version;
    // The cache lookup needs storage, format and version together, and is_format_cached has to
    // succeed before the entry is dereferenced on the next line.
    if (storage && format && version && compiler::is_format_cached(*storage, *format, *version)) {
        std::string entry = path_text(*compiler::managed_cache_entry(*storage, *format, *version));
        send(emit, fmt::format("Tolm: Story formats: using managed cache at {} (format=Some({}) version={})", entry,
                               tolm_core::passage::to_string(*format), *version));
        return entry;
    }

    // From here on nothing was found, and the remaining branches only build the explanation: no
    // detected format or version, no storage directory, or a format that is absent from the cache.
    // The order matters, since the later texts dereference the format, the version and finally the
    // storage path.
    std::string suffix;
    if (!format || !version) {
        suffix = " — no StoryData format/version detected. Is StoryData passage present?";
    } else {
        std::string_view dir_name = compiler::format_dir_name(*format);
        if (!storage) {
            suffix = fmt::format(
                " — project needs {} v{} but extension global storage is not available.\n"
                "Use 'Tolm: Configure Story Formats' to download it.",
                dir_name, *version);
        } else {
            // Only text here: an unusable version is never looked up on disk.
            fs::path expected = fs::path(*storage) / "storyformats" / fmt::format("{}@{}", dir_name, *version) /
                                std::string(dir_name) / "format.js";
            suffix = fmt::format(
                " — project needs {} v{} but it's not in the managed cache.\nExpected at: {}\n"
                "Use 'Tolm: Configure Story Formats' to download it.",
                dir_name, *version, path_text(expected));
        }
    }
    send(emit, fmt::format("Tolm: No story formats directory resolved{}", suffix));
    return std::nullopt;
}

// Chooses the output directory and creates it, parents included. A request value may be absolute
// and then replaces the root, so it can point outside the workspace; a project file value has to
// stay inside the root or is exchanged for the default.
fs::path resolve_output_dir(const BuildSnapshot& snapshot, const lsp_ext::TolmBuildParams& request,
                            const fs::path& root, const BuildOutputSink& emit) {
    fs::path output_dir;
    if (request.output_dir && !request.output_dir->empty()) {
        send(emit,
             fmt::format("Tolm: Output directory: '{}' (from VS Code setting (tolm.build.outputDir))", *request.output_dir));
        output_dir = root / *request.output_dir;
    } else {
        const std::string& value = snapshot.config.build.output_dir;
        if (auto inside = contained_in_root(root, value)) {
            send(emit, fmt::format("Tolm: Output directory: '{}' (from {})", value,
                                   snapshot.config.build.output_dir_written ? ".vscode/tolm.json (build.output_dir)"
                                                                            : "default"));
            output_dir = *inside;
        } else {
            // The default is read from a freshly constructed BuildConfig, so this fallback follows
            // the configuration type if its default changes.
            std::string fallback = tolm_core::workspace::BuildConfig{}.output_dir;
            send(emit,
                 fmt::format("Tolm: WARNING: Output directory '{}' from .vscode/tolm.json lies outside the workspace. "
                             "Using the default '{}' instead.",
                             value, fallback),
                 true);
            send(emit, fmt::format("Tolm: Output directory: '{}' (from default)", fallback));
            output_dir = root / fallback;
        }
    }
    std::error_code ec;
    fs::create_directories(output_dir, ec);  // a failure shows when the compiler writes
    return output_dir;
}

}  // namespace

bool path_starts_with(const fs::path& path, const fs::path& dir) {
    // Drops "." and empty components, the latter produced by a trailing separator, so that /p/src/
    // and /p/./src compare equal to /p/src. It leaves ".." in place, so callers that need it
    // resolved must normalise first.
    auto significant = [](const fs::path& p) {
        std::vector<fs::path> parts;
        for (const fs::path& part : p) {
            if (part.empty() || part == ".") continue;
            parts.push_back(part);
        }
        return parts;
    };
    std::vector<fs::path> a = significant(path);
    std::vector<fs::path> b = significant(dir);
    // A path with fewer components than `dir` cannot lie inside it; the test also keeps a[i]
    // within bounds in the loop. Comparing components rather than text means /p/src2 is not taken
    // to be inside /p/src.
    if (b.size() > a.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Only a root that is not a file path or a missing compiler ends the build before the process is
// started. Both checks come before the resolvers, so neither failure creates an output directory.
TolmBuildResponse run_build(const BuildSnapshot& snapshot, const lsp_ext::TolmBuildParams& request,
                            const BuildOutputSink& emit) {
    helpers::root_check::warn_if_foreign_root(kLogTarget, "tolm/build", request.workspace_uri, snapshot.root.as_str());
    std::optional<std::string> root_text = snapshot.root.to_file_path();
    if (!root_text) return failed({"Workspace root is not a valid file path"});
    fs::path root(*root_text);

    std::optional<std::string> compiler_path = resolve_compiler(snapshot, request);
    if (!compiler_path) return failed({std::string(kNoCompilerText)});
    send(emit, fmt::format("Tolm: Tweego binary: {}", *compiler_path));

    fs::path source_dir = resolve_source_dir(snapshot, request, root, emit);
    std::optional<std::string> tweego_path = resolve_tweego_path(snapshot, request, emit);
    fs::path output_dir = resolve_output_dir(snapshot, request, root, emit);

    std::string stem = snapshot.story_title ? sanitize_filename(*snapshot.story_title) : std::string("index");
    // The extension is appended as text, not set through replace_extension, so a title with a dot
    // keeps its tail: "v1.2" gives "v1.2.html".
    fs::path output_file = output_dir / (stem + ".html");
    send(emit, fmt::format("Tolm: Output file: {}", path_text(output_file)));

    // This only warns; the build goes on and the compiler's own answer becomes the result. With no
    // source setting the source is the workspace root, so an output directory anywhere under the
    // root triggers it.
    if (path_starts_with(output_file, source_dir)) {
        send(emit,
             fmt::format("Tolm: WARNING: Output file '{}' is inside the source directory '{}'. Tweego will refuse this "
                         "build. Fix: set 'tolm.build.sourceDir' to a subdirectory (e.g. 'src') so build/ is outside "
                         "the source tree, OR set 'tolm.build.outputDir' to a path outside the workspace.",
                         path_text(output_file), path_text(source_dir)),
             true);
    }
    return run_tweego(*compiler_path, source_dir, output_file, root, request, snapshot.config, tweego_path, emit);
}

// Runs the compiler with already resolved paths and maps three outcomes to a response: the process
// could not be run, it ran and failed, or it succeeded. Output reaches the sink only after
// run_process has returned, all of stdout before all of stderr, so the original interleaving of
// the two streams is not kept.
TolmBuildResponse run_tweego(const std::string& compiler_path, const fs::path& source_dir, const fs::path& output_file,
                             const fs::path& root_path, const lsp_ext::TolmBuildParams& request,
                             const tolm_core::workspace::TolmConfig& config,
                             const std::optional<std::string>& tweego_path, const BuildOutputSink& emit) {
    process::ProcessSpec spec;
    spec.program = compiler_path;
    if (request.start_passage) {
        spec.args.push_back("--start");
        spec.args.push_back(*request.start_passage);
    }
    spec.args.push_back("-l");
    spec.args.push_back("-o");
    spec.args.push_back(path_text(output_file));
    // Flags from the request come before those from the project configuration; both are added,
    // neither replaces the other. The source directory follows as the last argument.
    if (request.flags) spec.args.insert(spec.args.end(), request.flags->begin(), request.flags->end());
    spec.args.insert(spec.args.end(), config.build.flags.begin(), config.build.flags.end());
    spec.args.push_back(path_text(source_dir));
    log::info(kLogTarget, "Build command: {} {}", compiler_path, fmt::join(spec.args, " "));

    // The child runs in the workspace root, so relative paths inside user-supplied flags are
    // resolved against the root and not against the server's own directory.
    spec.working_dir = root_path;
    if (tweego_path) {
        spec.extra_env.emplace_back("TWEEGO_PATH", *tweego_path);
        send(emit, fmt::format("Tolm: Story formats search path = {}", *tweego_path));
    }

    auto result = process::run_process(spec);
    // This branch means there is no process result at all, so no output can be forwarded. A
    // compiler that ran and reported failure passes this test and is handled at the end.
    if (!result.ok()) {
        std::string error = fmt::format("Failed to execute compiler: {}", result.error());
        log::error(kLogTarget, "{}", error);
        return failed({error});
    }

    bool stats_sent = false;
    for (std::string& line : split_lines(result->stdout_bytes)) {
        // A statistics line is rewritten only if both numbers can be read from it, and only the
        // first such line is. "Passages: 12 | Words: 3400" becomes "12 passages, 3400 words" and
        // the raw line is dropped; a line that yields just one number is forwarded unchanged, and
        // the search continues with the next line.
        if (!stats_sent &&
            (line.find("Passages:") != std::string::npos || line.find("Words:") != std::string::npos) &&
            line.find_first_of("|,") != std::string::npos) {
            auto passages = extract_stat(line, "Passages:");
            auto words = extract_stat(line, "Words:");
            if (passages && words) {
                send(emit, fmt::format("Tolm: Build stats — {} passages, {} words", *passages, *words));
                stats_sent = true;
                continue;
            }
        }
        send(emit, std::move(line));
    }
    std::vector<std::string> error_lines = split_lines(result->stderr_bytes);
    // The lines are copied, not moved, into the sink because they are needed again below for the
    // log and for the failure response.
    for (const std::string& line : error_lines) send(emit, line, true);

    if (result->success()) {
        log::info(kLogTarget, "Build succeeded: {}", path_text(output_file));
        TolmBuildResponse response;
        response.success = true;
        response.output_path = path_text(output_file);
        return response;
    }
    log::warn(kLogTarget, "Build failed: {}", fmt::join(error_lines, "; "));
    // A failed run without stderr text still gets one error entry, so the client never receives a
    // failure with an empty error list from here.
    if (error_lines.empty()) return failed({"Build failed with no error output"});
    return failed(std::move(error_lines));
}

lsp_ext::TolmPlayResponse run_play(const BuildSnapshot& snapshot, const lsp_ext::TolmPlayParams& request,
                                   const BuildOutputSink& emit) {
    // The fields are filled by position, so this list has to follow the order of the members in
    // TolmBuildParams. Several neighbours are alike in kind, and a swapped pair could still
    // compile.
    lsp_ext::TolmBuildParams build_request{request.workspace_uri,    request.start_passage,
                                           request.compiler_path,    request.source_dir,
                                           request.output_dir,       request.storyformats_path,
                                           request.managed_storyformats_path, request.flags};
    TolmBuildResponse built = run_build(snapshot, build_request, emit);
    lsp_ext::TolmPlayResponse response;
    if (built.success) {
        response.html_path = built.output_path;
    } else {
        response.error = fmt::format("{}", fmt::join(built.errors, "\n"));
    }
    return response;
}

// A configured path counts only if something exists there; otherwise the search moves on instead
// of reporting a dead path. With no candidate at all, the response goes back with its default
// values.
lsp_ext::TolmCompilerDetectResponse compiler_detect(const lsp_ext::TolmCompilerDetectParams& request,
                                                    std::string_view root_text,
                                                    const std::optional<std::string>& configured_compiler_path,
                                                    const std::optional<std::string>& global_storage_path) {
    helpers::root_check::warn_if_foreign_root(kLogTarget, "tolm/compilerDetect", request.workspace_uri, root_text);
    std::optional<std::string> candidate;
    if (configured_compiler_path && entry_exists(*configured_compiler_path)) {
        candidate = configured_compiler_path;
    } else if (global_storage_path && entry_exists(compiler::managed_compiler_path(*global_storage_path))) {
        candidate = path_text(compiler::managed_compiler_path(*global_storage_path));
    } else {
        candidate = compiler::which_compiler();
    }

    lsp_ext::TolmCompilerDetectResponse response;
    if (!candidate) return response;
    response.compiler_found = true;
    response.compiler_name = "tweego";
    // The version check receives the path exactly as found, since it has to name a real file. Only
    // the copy placed in the response is converted to valid UTF-8.
    response.compiler_version = compiler::detect_compiler_version(*candidate);
    response.compiler_path = tolm_core::text::sanitize_utf8(*candidate);
    return response;
}

std::optional<std::string> extract_story_title(const tolm_core::passage::Passage* story_title) {
    if (story_title == nullptr) return std::nullopt;
    std::string text;
    for (const tolm_core::passage::Block& block : story_title->blocks) {
        // Blocks of other kinds are skipped and contribute nothing, not even a space, so the text
        // on either side of them is joined directly.
        if (const auto* raw = std::get_if<tolm_core::passage::TextBlock>(&block)) text += raw->text;
    }
    std::string_view trimmed = tolm_core::text::trim(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::string force_relative(std::string_view setting) {
    std::string_view rest = tolm_core::text::trim(setting);
    // Only an ASCII letter followed by a colon counts as a drive prefix, and it is tested once,
    // before the loop. "C:\\src" loses "C:" here and the backslash below, leaving "src".
    if (rest.size() >= 2 && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) &&
        rest[1] == ':') {
        rest.remove_prefix(2);
    }
    // Repeats because the prefixes can be mixed: ".//src" first loses "./", then "/", and ends as
    // "src". A name such as ".hidden" stops the loop at once, as its dot is not followed by a
    // separator. The result may be empty, which joins to the root itself.
    while (!rest.empty()) {
        if (rest[0] == '/' || rest[0] == '\\') {
            rest.remove_prefix(1);
        } else if (rest.size() >= 2 && rest[0] == '.' && (rest[1] == '/' || rest[1] == '\\')) {
            rest.remove_prefix(2);
        } else {
            break;
        }
    }
    return std::string(rest);
}

bool is_toolchain_dir(const fs::path& dir) { return entry_exists(dir / "tweego"); }

std::string sanitize_filename(std::string_view title) {
    std::string out;
    std::size_t characters = 0;
    std::size_t pos = 0;
    // The limit counts decoded characters, not bytes, so a multi-byte character is never cut in
    // half and the stem can be longer than 80 bytes. A replaced character counts too: "A/B: C"
    // becomes "A_B_ C" with its length unchanged.
    while (pos < title.size() && characters < 80) {
        tolm_core::text::Decoded d = tolm_core::text::decode_utf8(title, pos);
        char32_t c = d.code_point;
        bool replace = c < 0x20 || c == 0x7F || c == '"' || c == '\\' || c == '*' || c == '/' || c == ':' ||
                       c == '<' || c == '>' || c == '?' || c == '|';
        if (replace) {
            out += '_';
        } else {
            tolm_core::text::append_utf8(out, c);
        }
        pos += d.length;
        ++characters;
    }
    // Covers an empty title as well as one made of blanks. A title of forbidden characters alone
    // is not blank, because each of them has become '_'.
    if (tolm_core::text::is_blank(out)) return "index";
    return out;
}

std::optional<std::string> extract_stat(std::string_view line, std::string_view label) {
    std::size_t at = line.find(label);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(at + label.size());
    std::string piece;
    // Accepts only non-empty runs of ASCII digits. The empty check matters because adjacent
    // separators, such as the space right after a label, produce empty pieces.
    auto qualifies = [](const std::string& p) {
        if (p.empty()) return false;
        for (char c : p) {
            if (c < '0' || c > '9') return false;
        }
        return true;
    };
    std::size_t pos = 0;
    // The loop runs one step past the last character, and that step acts as a separator, so a
    // number at the very end of the line is still returned. For " 12 | Words: 3400" the first
    // space ends an empty piece and the second ends "12", which is the answer.
    while (pos <= rest.size()) {
        bool at_end = pos == rest.size();
        tolm_core::text::Decoded d{U'\0', 1};
        if (!at_end) d = tolm_core::text::decode_utf8(rest, pos);
        bool separator = at_end || d.code_point == ',' || d.code_point == '|' ||
                         tolm_core::text::is_unicode_whitespace(d.code_point);
        if (separator) {
            if (qualifies(piece)) return piece;
            piece.clear();
        } else {
            piece.append(rest.substr(pos, d.length));
        }
        pos += d.length;
    }
    return std::nullopt;
}

}  // namespace tolm_server::handlers::build

namespace tolm_server::state {

namespace {

// Copies what a build needs out of the shared state; the lock is released
// before the compiler runs.
handlers::build::BuildSnapshot take_build_snapshot(StateLock& lock) {
    auto guard = lock.read();
    const auto& ws = guard->workspace;
    // Filled by position: root, configuration, then empty story format, format version and title,
    // then the storage path. Without metadata the format and version stay empty, which the story
    // format search later reports.
    handlers::build::BuildSnapshot snapshot{ws.root, ws.config, std::nullopt, std::nullopt, std::nullopt,
                                            guard->global_storage_path};
    if (ws.metadata) {
        snapshot.story_format = ws.metadata->format;
        snapshot.format_version = ws.metadata->format_version;
    }
    const auto title = ws.find_passage("StoryTitle");
    // The passage pointer refers into the workspace, so the title has to be extracted into its own
    // string while the read lock is still held.
    snapshot.story_title = handlers::build::extract_story_title(title ? title->second : nullptr);
    return snapshot;
}

handlers::build::BuildOutputSink output_sink(jsonrpc::Client client) {
    // The client is captured by value, so the sink owns its handle and can outlive this function's
    // parameter.
    return [client](const lsp_ext::TolmBuildOutput& line) mutable {
        client.send_notification(std::string(lsp_ext::TolmBuildOutputNotification::method), lsp_ext::to_json(line));
    };
}

}  // namespace

lsp_ext::TolmBuildResponse ServerState::tolm_build(const lsp_ext::TolmBuildParams& params) {
    return handlers::build::run_build(take_build_snapshot(*inner), params, output_sink(client));
}

lsp_ext::TolmPlayResponse ServerState::tolm_play(const lsp_ext::TolmPlayParams& params) {
    return handlers::build::run_play(take_build_snapshot(*inner), params, output_sink(client));
}

lsp_ext::TolmCompilerDetectResponse ServerState::tolm_compiler_detect(
    const lsp_ext::TolmCompilerDetectParams& params) {
    std::string root;
    std::optional<std::string> compiler_path;
    std::optional<std::string> storage;
    {
        // The braces end the read lock before detection starts, since that step touches the disk
        // and queries the compiler. All three values are therefore copied, not referenced.
        auto guard = inner->read();
        root = guard->workspace.root.as_str();
        compiler_path = guard->workspace.config.compiler_path;
        storage = guard->global_storage_path;
    }
    return handlers::build::compiler_detect(params, root, compiler_path, storage);
}

}  // namespace tolm_server::state
