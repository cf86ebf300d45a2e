#pragma once
// Indexing of the whole workspace from disk: discovery of the story files,
// detection of the story format, parsing through the format's plugin, graph,
// analysis, publication and the editor notifications around them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/uri/url.hpp"
#include "core/workspace/story_metadata.hpp"
#include "core/workspace/workspace.hpp"
#include "server/jsonrpc/client.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::helpers::indexing {

inline constexpr std::size_t kDefaultMaxFiles = 1000;
// The largest story file read from disk without `max_file_bytes` in the
// project configuration: far above any story file met in practice.
inline constexpr std::size_t kDefaultMaxFileBytes = std::size_t{64} * 1024 * 1024;
inline constexpr std::string_view kRootNotFile = "Workspace root is not a file:// URI";

// Walks the workspace root, parses every story file through the format's
// plugin, rebuilds the graph and publishes diagnostics. Takes the lock itself,
// in short sections. Files the editor holds open are parsed from the
// editor's text, not from disk. With the placeholder root (no folder open)
// nothing is walked and only the editor's open files are parsed.
// Documents opened or closed and files a watched-file event reports while
// it reads are read again, as they are then, before it ends (see
// `leave_to_run`). Gives the number of documents of the story at its end.
// One run at a time: the caller keeps runs from overlapping.
tolm_core::Result<std::size_t> index_workspace(const std::shared_ptr<state::StateLock>& inner,
                                               jsonrpc::Client client);

// While a run reads the folder (the workspace not indexed yet): the
// document `uri` now holds `text`, read from its file, or leaves the story
// without one (deleted, or no longer a file the story reads). Whether the
// run has read it already or has still to, it reads it so before it ends.
void leave_to_run(state::ServerStateInner& inner, std::uint64_t generation, const std::string& uri,
                  std::optional<std::string> text);

void send_index_progress(jsonrpc::Client& client, std::uint32_t total_files, std::uint32_t parsed_files);
// The metadata of the first StoryData header of the text, found by a line scan.
std::optional<tolm_core::workspace::StoryMetadata> quick_scan_story_data(std::string_view text);
// True when a passage header of the text carries the tag "script" or "widget" (any ASCII case).
bool has_definition_passages(std::string_view text);
void send_format_detected(jsonrpc::Client& client, std::string_view format, std::vector<std::string> document_uris,
                          std::string_view workspace_uri);
void send_workspace_semantic_token_refresh(jsonrpc::Client& client);

// One file of a run: where it came from, its URI and the text pass 1 read.
struct IndexedFile {
    std::filesystem::path path;  // empty for a file known only from the editor
    std::optional<tolm_core::uri::Url> uri;
    std::optional<std::string> text;
    bool is_js = false;
    // `has_definition_passages` of the text, once worked out.
    std::optional<bool> defines;
};
// Stable sort: .js files first, then files holding definition passages.
void sort_for_parsing(std::vector<IndexedFile>& files);

// What reading a story file found that the user should hear of.
struct FileNote {
    // Why a file that exists was not read ("not a regular file", "no
    // permission to read it"); empty when it was read, or is passed over
    // quietly (gone, or a folder).
    std::string skipped;
    // For a file read with bytes that are not UTF-8: the line (from 1) of
    // the first; 0 when there is none.
    std::size_t not_utf8_line = 0;
    explicit operator bool() const { return !skipped.empty() || not_utf8_line != 0; }
};

// --- discovery ---
// Regular files with the extension "tw", "twee" or "js" below `root`, in walk
// order (depth first, pre-order, no symbolic link followed, unreadable
// entries skipped), minus those an ignore pattern drops. Every other entry
// named like a story file and kept by the patterns, apart from folders
// (searched whatever their names), goes into `skipped` with its reason.
std::vector<std::filesystem::path> discover_files(
    const std::filesystem::path& root, const std::vector<std::string>& ignore,
    std::vector<std::pair<std::filesystem::path, FileNote>>* skipped = nullptr);
// Why an entry of the tree named like a story file is not read as one,
// from its own type (a symbolic link is not followed): empty for a regular
// file, which is read, and for a folder, which is searched. The one rule of
// what is read, for the indexing and for every read of a story file after it.
std::string unread_reason(std::filesystem::file_type type);
// The text after the last dot of the file name; none for ".tw"-like names.
std::optional<std::string> file_extension(const std::filesystem::path& path);
// The configured limit of the size of a story file read from disk.
std::size_t max_file_bytes(const tolm_core::workspace::Workspace& workspace);

// Tells the log and the editor (a warning in "window/logMessage") of every
// file skipped and why, and of every file read with bytes that are not
// UTF-8; of the latter the editor also shows one message
// ("window/showMessage") naming them, however many there are.
void report_file_notes(jsonrpc::Client& client,
                       const std::vector<std::pair<std::filesystem::path, FileNote>>& notes);

// Every story file read from disk is read here: the whole file as text when
// it is a regular file (not a symbolic link) of at most `max_bytes` bytes.
// Bytes that are not UTF-8 are read as U+FFFD, as the editor shows them
// (`tolm_core::text::sanitize_utf8`). A link, a FIFO, a device or a folder
// is never read from and a file is never read past the limit; `note` says
// why a file that exists was not read (`unread_reason`, or no permission
// to read it; nothing for a folder), or that it was not UTF-8, for the
// caller to report.
std::optional<std::string> read_text_file(const std::filesystem::path& path, std::size_t max_bytes,
                                          FileNote* note = nullptr);
// A buffer of the file's size, to read it into (none when the size is
// unknown or above `max_bytes`).
std::optional<std::string> sized_text_buffer(const std::filesystem::path& path, std::size_t max_bytes);
// As `read_text_file`, into `buffer`, whatever size it was made at (the file
// may have changed since); false when the file was not read.
bool read_text_file_into(const std::filesystem::path& path, std::size_t max_bytes, std::optional<std::string>& buffer,
                         FileNote* note = nullptr);
// The local file of `uri` when indexing the workspace would come to it:
// below the root folder (not the placeholder root), reached through no
// symbolic link below the root, with a story extension and kept by the
// ignore patterns. Whether the entry itself is read is `read_text_file`'s
// part.
std::optional<std::filesystem::path> story_file_of(const tolm_core::workspace::Workspace& workspace,
                                                   const tolm_core::uri::Url& uri);
// True when one of `patterns` drops the file at `path` below `root`.
bool is_ignored(const std::filesystem::path& root, const std::filesystem::path& path,
                const std::vector<std::string>& patterns);

}  // namespace tolm_server::handlers::helpers::indexing
