#include "server/handlers/helpers/indexing.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/text.hpp"
#include "formats/header.hpp"
#include "server/handlers/helpers/custom_macro_tokens.hpp"
#include "server/handlers/helpers/diagnostics.hpp"
#include "server/handlers/helpers/format_change.hpp"
#include "server/handlers/helpers/model_update.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/incremental/publisher.hpp"
#include "server/concurrency/parallel.hpp"
#include "server/logging.hpp"
#include "server/lsp_ext/notifications.hpp"

namespace tolm_server::handlers::helpers::indexing {

namespace fs = std::filesystem;
namespace text = tolm_core::text;
using json = nlohmann::json;
using tolm_core::passage::StoryFormat;
using tolm_core::uri::Url;
using tolm_core::workspace::StoryMetadata;

namespace {

constexpr std::string_view kTarget = "tolm_server::handlers::helpers::indexing";
constexpr int kMessageWarning = 2;
// A batch of files prepared in parallel during pass 2.
constexpr std::size_t kBatchFiles = 16;
constexpr std::size_t kBatchBytes = 512 * 1024;
constexpr int kMessageInfo = 3;

// The local path of the root: a hierarchical URI with no host or "localhost".
std::optional<std::string> root_path_of(const Url& root) {
    if (root.cannot_be_a_base()) return std::nullopt;
    const auto host = root.host();
    if (host && !host->empty() && *host != "localhost") return std::nullopt;
    return tolm_core::uri::percent_decode(root.path());
}

// Story files are named "*.tw", "*.twee" or "*.js", compared case-sensitively.
bool has_story_extension(const fs::path& path) {
    const auto extension = file_extension(path);
    return extension && (*extension == "tw" || *extension == "twee" || *extension == "js");
}

// Lines split at line feeds, a carriage return before the line feed dropped;
// the first begins after a byte order mark.
template <typename F>
void for_each_line(std::string_view s, F&& visit) {
    std::size_t start = text::byte_order_mark_length(s);
    while (start <= s.size()) {
        const std::size_t lf = s.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? s.size() : lf;
        std::string_view line = s.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!visit(line, start, lf)) return;
        if (lf == std::string_view::npos) return;
        start = lf + 1;
    }
}

using FileItem = IndexedFile;

// Settles the preparations of one batch after another, in order, on a
// thread of its own: what each hands on is copied there, out of the
// parsing threads' heaps, while the files before it are finished.
class Settler {
public:
    using Batch = std::vector<std::unique_ptr<parsing::PreparedParse>>;
    Settler() : thread_([this] { run(); }) {}
    ~Settler() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Settler(const Settler&) = delete;
    Settler& operator=(const Settler&) = delete;

    // Starts on `batch`, once the batch before is settled.
    void start(const Batch& batch) {
        {
            std::lock_guard lock(mutex_);
            pending_.clear();
            for (const auto& prepared : batch) pending_.push_back(prepared.get());
            done_ = 0;
        }
        changed_.notify_all();
    }
    // Returns once the first `count` preparations of the batch are settled.
    void wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_ >= count; });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || done_ < pending_.size(); });
            if (stopping_) return;
            parsing::PreparedParse* prepared = pending_[done_];
            lock.unlock();
            if (prepared) {
                try {
                    prepared->settle();
                } catch (...) {
                    // Unsettled: the finish copies instead.
                }
            }
            lock.lock();
            ++done_;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<parsing::PreparedParse*> pending_;
    std::size_t done_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

std::size_t max_file_bytes(const tolm_core::workspace::Workspace& workspace) {
    return workspace.config.max_file_bytes.value_or(kDefaultMaxFileBytes);
}

void report_file_notes(jsonrpc::Client& client, const std::vector<std::pair<fs::path, FileNote>>& notes) {
    std::vector<std::string> not_utf8;
    for (const auto& [path, note] : notes) {
        const std::string name = text::sanitize_utf8(path.string());
        std::string message;
        if (!note.skipped.empty()) {
            message = "Skipped " + name + ": " + note.skipped;
        } else if (note.not_utf8_line != 0) {
            message = "Read " + name + " with bytes that are not UTF-8, each taken as U+FFFD; the first is on line " +
                      std::to_string(note.not_utf8_line);
            not_utf8.push_back(name);
        } else {
            continue;
        }
        log::warn(kTarget, "{}", message);
        client.log_message(kMessageWarning, message);
    }
    if (not_utf8.empty()) return;
    // Read as the editor shows such a file; what the user should do is
    // said once, however many files there are.
    std::string message;
    if (not_utf8.size() == 1) {
        message = not_utf8.front() + " holds bytes that are not UTF-8";
    } else {
        constexpr std::size_t kNamed = 3;
        message = std::to_string(not_utf8.size()) + " story files hold bytes that are not UTF-8: ";
        for (std::size_t i = 0; i < std::min(kNamed, not_utf8.size()); ++i) {
            message += (i ? ", " : "") + not_utf8[i];
        }
        if (not_utf8.size() > kNamed) message += " and " + std::to_string(not_utf8.size() - kNamed) + " more";
    }
    message += ". Tolm reads each such byte as U+FFFD (\uFFFD), as the editor shows it; ";
    message += not_utf8.size() == 1 ? "save the file as UTF-8 to keep its text."
                                    : "save the files as UTF-8 to keep their text.";
    client.show_message(kMessageWarning, message);
}

std::optional<std::string> sized_text_buffer(const fs::path& path, std::size_t max_bytes) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::is_regular_file(status)) return std::nullopt;
    const auto size = fs::file_size(path, ec);
    if (ec || size > max_bytes) return std::nullopt;
    return std::string(static_cast<std::size_t>(size), '\0');
}

bool read_text_file_into(const fs::path& path, std::size_t max_bytes, std::optional<std::string>& buffer,
                         FileNote* note) {
    auto skipped = [&](std::string reason) {
        if (note) note->skipped = std::move(reason);
        return false;
    };
    // Opening does not wait for a writer of a FIFO, nor follows a link;
    // what is opened is then looked at, so a file swapped for something else
    // meanwhile is no risk.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        const int error = errno;
        std::error_code ec;
        if (error == ELOOP && fs::is_symlink(fs::symlink_status(path, ec))) {
            return skipped(unread_reason(fs::file_type::symlink));
        }
        // A file there that cannot be opened is left out of the story as a
        // link is; the author hears why. A file gone meanwhile is no news.
        if (error == EACCES || error == EPERM) return skipped("no permission to read it");
        return false;
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return false;  // searched for story files, not read
    if (!S_ISREG(st.st_mode)) return skipped(unread_reason(fs::file_type::unknown));
    const auto too_large = [&] {
        return skipped("larger than the limit of " + std::to_string(max_bytes) +
                       " bytes (max_file_bytes in .vscode/tolm.json)");
    };
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return too_large();
    std::string& content = buffer ? *buffer : buffer.emplace();
    if (content.size() < static_cast<std::size_t>(st.st_size)) content.resize(static_cast<std::size_t>(st.st_size));
    // Up to one byte past the limit, to tell a file that grew past it.
    const std::size_t cap = max_bytes < SIZE_MAX ? max_bytes + 1 : max_bytes;
    std::size_t got = 0;
    for (;;) {
        ssize_t n = 0;
        if (got < content.size()) {
            n = ::read(fd, content.data() + got, content.size() - got);
        } else {
            // Past the size the file had (it grew, or a buffer was made
            // smaller): read on through a small buffer, so that the text of
            // a file read at its size holds no slack.
            if (got >= cap) break;
            char more[4096];
            n = ::read(fd, more, std::min(sizeof more, cap - got));
            if (n > 0) content.append(more, static_cast<std::size_t>(n));
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > max_bytes) return too_large();
    content.resize(got);
    // A byte order mark is no part of the story, as the editor shows it. A
    // second one right after it is a character of the first line, as the
    // compilers read the file; the readers of the text skip a mark that
    // begins it, so that file is kept whole and only its first mark skipped.
    if (const std::size_t mark = text::byte_order_mark_length(content);
        text::byte_order_mark_length(std::string_view(content).substr(mark)) == 0) {
        content.erase(0, mark);
    }
    if (const std::size_t bad = text::first_invalid_utf8(content); bad != std::string::npos) {
        // A byte of another encoding (a Windows-1252 letter, say): the
        // editor shows U+FFFD for it, and so the story holds the rest.
        if (note) note->not_utf8_line = 1 + static_cast<std::size_t>(std::count(content.begin(), content.begin() + bad, '\n'));
        content = text::sanitize_utf8(content);
    }
    return true;
}

std::optional<std::string> read_text_file(const fs::path& path, std::size_t max_bytes, FileNote* note) {
    // Read at the size the file has, without the slack of a growing string.
    std::optional<std::string> content = sized_text_buffer(path, max_bytes);
    if (!read_text_file_into(path, max_bytes, content, note)) return std::nullopt;
    return content;
}

std::optional<fs::path> story_file_of(const tolm_core::workspace::Workspace& workspace, const Url& uri) {
    if (workspace.root == state::placeholder_root()) return std::nullopt;
    const auto root = root_path_of(workspace.root);
    const auto file = uri.to_file_path();
    if (!root || !file) return std::nullopt;
    const fs::path path(*file);
    if (!has_story_extension(path)) return std::nullopt;
    const std::string root_text = fs::path(*root).lexically_normal().string();
    const std::string path_text = path.lexically_normal().string();
    if (path_text.compare(0, root_text.size(), root_text) != 0 ||
        (path_text.size() > root_text.size() && root_text.back() != '/' && path_text[root_text.size()] != '/')) {
        return std::nullopt;
    }
    if (is_ignored(fs::path(*root), path, workspace.config.ignore)) return std::nullopt;
    // The indexing enters no linked folder: a file below one is no file of
    // the story. A folder that is gone is no link (a deleted file's folder
    // may have gone with it).
    fs::path folder(root_text);
    std::string_view rest = std::string_view(path_text).substr(root_text.size());
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    for (const auto& part : fs::path(rest).parent_path()) {
        folder /= part;
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(folder, ec))) return std::nullopt;
    }
    return path;
}

namespace {

// `has_definition_passages` of the file's text, as worked out on reading.
bool holds_definitions(const IndexedFile& file) {
    return file.defines ? *file.defines : has_definition_passages(*file.text);
}

}  // namespace

void sort_for_parsing(std::vector<IndexedFile>& files) {
    // Script files define macros that definition passages use, so they come
    // first: a use is told apart from a built-in macro by the definitions
    // registered when its file is parsed.
    std::vector<std::pair<int, IndexedFile>> keyed;
    keyed.reserve(files.size());
    for (auto& file : files) {
        int rank = 2;
        if (file.is_js) {
            rank = 0;
        } else if (file.uri && file.text && holds_definitions(file)) {
            rank = 1;
        }
        keyed.emplace_back(rank, std::move(file));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < files.size(); ++i) files[i] = std::move(keyed[i].second);
}

std::optional<std::string> file_extension(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

bool is_ignored(const fs::path& root, const fs::path& path, const std::vector<std::string>& patterns) {
    if (patterns.empty()) return false;
    const std::string root_text = root.string();
    const std::string path_text = path.string();
    std::string relative;
    if (path_text.compare(0, root_text.size(), root_text) == 0 &&
        (path_text.size() == root_text.size() || path_text[root_text.size()] == '/' ||
         (!root_text.empty() && root_text.back() == '/'))) {
        relative = text::sanitize_utf8(std::string_view(path_text).substr(root_text.size()));
    }
    std::replace(relative.begin(), relative.end(), '\\', '/');
    relative.erase(0, relative.find_first_not_of('/') == std::string::npos ? relative.size()
                                                                            : relative.find_first_not_of('/'));
    for (const std::string& pattern : patterns) {
        if (!pattern.empty() && pattern.front() == '*') {
            if (text::ends_with(relative, std::string_view(pattern).substr(1))) return true;
            continue;
        }
        if (pattern.size() >= 3 && text::ends_with(pattern, "/**")) {
            if (text::starts_with(relative, std::string_view(pattern).substr(0, pattern.size() - 3))) return true;
            continue;
        }
        std::size_t start = 0;
        while (true) {
            const std::size_t slash = relative.find('/', start);
            const std::string_view segment = std::string_view(relative).substr(
                start, slash == std::string::npos ? std::string::npos : slash - start);
            if (segment == pattern) return true;
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
    }
    return false;
}

std::string unread_reason(fs::file_type type) {
    switch (type) {
        case fs::file_type::regular:
        case fs::file_type::directory:
            return {};
        case fs::file_type::symlink:
            return "a symbolic link, which is not followed";
        default:
            return "not a regular file";
    }
}

std::vector<fs::path> discover_files(const fs::path& root, const std::vector<std::string>& ignore,
                                     std::vector<std::pair<fs::path, FileNote>>* skipped) {
    std::vector<fs::path> found;
    const auto keep = [&](const fs::path& path, fs::file_type type) {
        if (!has_story_extension(path)) return;
        if (is_ignored(root, path, ignore)) return;
        std::string reason = unread_reason(type);
        if (reason.empty()) {
            found.push_back(path);
        } else if (skipped) {
            FileNote note;
            note.skipped = std::move(reason);
            skipped->emplace_back(path, std::move(note));
        }
    };
    std::error_code ec;
    const auto root_status = fs::symlink_status(root, ec);
    if (!ec && fs::is_regular_file(root_status)) {
        keep(root, root_status.type());
        return found;
    }
    const auto options = fs::directory_options::skip_permission_denied;
    std::vector<fs::directory_iterator> stack;
    fs::directory_iterator first(root, options, ec);
    if (ec) return found;
    stack.push_back(std::move(first));
    while (!stack.empty()) {
        if (stack.back() == fs::directory_iterator()) {
            stack.pop_back();
            continue;
        }
        const fs::directory_entry entry = *stack.back();
        stack.back().increment(ec);
        if (ec) {
            // The rest of this directory cannot be listed.
            stack.back() = fs::directory_iterator();
            ec.clear();
        }
        std::error_code status_error;
        const auto status = entry.symlink_status(status_error);
        if (status_error) continue;
        if (fs::is_directory(status)) {
            std::error_code open_error;
            fs::directory_iterator child(entry.path(), options, open_error);
            if (!open_error) stack.push_back(std::move(child));
            continue;
        }
        keep(entry.path(), status.type());
    }
    return found;
}

void leave_to_run(state::ServerStateInner& inner, std::uint64_t generation, const std::string& uri,
                  std::optional<std::string> text) {
    inner.unsettled_documents.insert(uri);
    if (text) {
        inner.open_documents[uri] = std::move(*text);
        model::note_document(inner, generation, uri);
        return;
    }
    inner.open_documents.erase(uri);
    inner.format_diagnostics.erase(uri);
    inner.token_groups.erase(uri);
    if (inner.workspace.get_document(uri)) {
        model::remove_document(inner, generation, uri);
    } else {
        model::note_document(inner, generation, uri);
    }
}

void send_index_progress(jsonrpc::Client& client, std::uint32_t total_files, std::uint32_t parsed_files) {
    lsp_ext::TolmIndexProgress progress;
    progress.total_files = total_files;
    progress.parsed_files = parsed_files;
    client.send_notification(std::string(lsp_ext::TolmIndexProgressNotification::method), lsp_ext::to_json(progress));
}

std::optional<StoryMetadata> quick_scan_story_data(std::string_view s) {
    std::optional<StoryMetadata> result;
    for_each_line(s, [&](std::string_view line, std::size_t start, std::size_t) {
        if (!text::starts_with(line, "::") || line.find("StoryData") == std::string_view::npos) return true;
        if (tolm_formats::header::extract_passage_name(line.substr(2)) != "StoryData") return true;
        // One that does not read is passed over, as in another file.
        result = parsing::parse_story_data_json(parsing::story_data_body(s, start));
        return !result;
    });
    return result;
}

bool has_definition_passages(std::string_view s) {
    bool found = false;
    for_each_line(s, [&](std::string_view raw, std::size_t, std::size_t) {
        const std::string_view line = text::trim_start(raw);
        if (!text::starts_with(line, "::")) return true;
        const std::size_t open = line.find('[');
        if (open == std::string_view::npos) return true;
        const std::size_t close = line.find(']', open + 1);
        if (close == std::string_view::npos) return true;
        for (std::string_view tag : text::split_whitespace(line.substr(open + 1, close - open - 1))) {
            if (tag == "script" || tag == "widget") {
                found = true;
                return false;
            }
        }
        return true;
    });
    return found;
}

void send_format_detected(jsonrpc::Client& client, std::string_view format, std::vector<std::string> document_uris,
                          std::string_view workspace_uri) {
    log::info(kTarget, "Sending tolm/formatDetected notification format={} document_count={}", format,
              document_uris.size());
    lsp_ext::FormatDetectedParams params;
    params.format = std::string(format);
    params.document_uris = std::move(document_uris);
    params.workspace_uri = std::string(workspace_uri);
    client.send_notification(std::string(lsp_ext::FormatDetectedNotification::method), lsp_ext::to_json(params));
}

void send_workspace_semantic_token_refresh(jsonrpc::Client& client) {
    const std::string method(lsp_ext::WorkspaceSemanticTokensRefreshRequest::method);
    if (!client.announced(method)) return;  // the client asks for tokens itself
    // Not awaited: the indexing is done whether or not the client answers.
    client.send_request(method, json(nullptr), [](jsonrpc::Reply reply) {
        if (reply.ok()) {
            log::debug(kTarget, "workspace/semanticTokens/refresh accepted by client");
        } else {
            log::debug(kTarget, "workspace/semanticTokens/refresh failed (client may not support it): {}",
                       reply.error().message);
        }
    });
}

namespace {

struct Finished {
    StoryFormat format = StoryFormat::Core;
    std::vector<std::string> document_uris;
    // The documents of the story as the run leaves it.
    std::size_t documents = 0;
};

// The end of a run, under one write section: the documents the editor
// opened or closed and the files watched-file events reported while the run
// read the folder (`leave_to_run` left them to it) are read now as they
// are, an open one from the editor's text, a closed or reported one from
// its file, one without a file left out; the
// graph is built and the workspace marked indexed, so that every document
// is what a fresh start reads, whatever came first.
Finished finish_indexing(state::StateLock& inner, StoryFormat parse_format) {
    Finished out;
    auto guard = inner.write();
    auto& state = *guard;
    std::vector<std::string> unsettled(state.unsettled_documents.begin(), state.unsettled_documents.end());
    state.unsettled_documents.clear();
    for (const auto& uri : state.client_open_uris) {
        if (state.open_documents.count(uri) && !state.workspace.get_document(uri)) unsettled.push_back(uri);
    }
    std::sort(unsettled.begin(), unsettled.end());
    unsettled.erase(std::unique(unsettled.begin(), unsettled.end()), unsettled.end());
    for (const auto& key : unsettled) {
        auto uri = Url::parse(key);
        auto text = state.open_documents.find(key);
        if (!uri || text == state.open_documents.end()) {
            // Closed, with no file of the story behind it.
            if (state.workspace.get_document(key)) {
                log::debug(kTarget, "Leaving out {}, closed while the folder was read", key);
                state.format_diagnostics.erase(key);
                state.token_groups.erase(key);
                model::remove_document(state, guard.generation(), key);
            }
            continue;
        }
        std::int32_t version = 0;
        if (auto v = state.document_versions.find(key); v != state.document_versions.end()) version = v->second;
        log::debug(kTarget, "Reading {}, opened or closed while the folder was read", key);
        model::store_parsed(state, guard.generation(),
                            parsing::parse_with_format_plugin(state.format_registry, *uri, text->second, parse_format,
                                                              version));
    }
    // The metadata of the StoryData passages as parsed (pass 1 only
    // chose the format to parse with).
    model::refresh_story_metadata(state);
    out.format = state.workspace.resolve_format();
    // A StoryData passage that pass 1 did not see may have changed the
    // format: the files follow it, so the parse and the announcement
    // agree. Files parsed before a script that sets how every passage
    // reads follow it too.
    format_change::reparse_stale_documents(state);
    state.var_strings.parsed_format = out.format;
    state.var_strings.parsed_reading = format_change::story_reading(state);
    model::rebuild_graph(state, guard.generation());
    state.workspace.mark_indexed();
    // Files parsed before others that define macros they call.
    custom_macro_tokens::follow(state, true);
    out.document_uris = format_change::story_document_uris(state);
    out.documents = state.workspace.document_count();
    return out;
}

// What the editor waits for at the end of a run: every document's list,
// analysed under the read side, the format detected and a refresh of the
// tokens.
void announce_indexed(state::StateLock& inner, jsonrpc::Client& client, concurrency::ParallelRunner* runner,
                      Finished finished, const Url& root) {
    {
        auto guard = inner.read();
        incremental::PublishOptions options;
        options.force_all = true;
        options.runner = runner;
        guard->publisher->publish(client, *guard, guard.generation(), options);
    }
    send_format_detected(client, tolm_core::passage::to_string(finished.format), std::move(finished.document_uris),
                         root.as_str());
    send_workspace_semantic_token_refresh(client);
}

}  // namespace

tolm_core::Result<std::size_t> index_workspace(const std::shared_ptr<state::StateLock>& inner,
                                               jsonrpc::Client client) {
    // 1. Root.
    Url root = [&] {
        auto guard = inner->read();
        return guard->workspace.root;
    }();
    const auto root_path = root_path_of(root);
    if (!root_path) return tolm_core::make_error(std::string(kRootNotFile));
    // Without a folder the server keeps its placeholder root; walking it would
    // walk the whole file system, so only the editor's open files are indexed.
    const bool placeholder = root == state::placeholder_root();

    // 2. Discovery.
    std::vector<FileItem> items;
    if (!placeholder) {
        const std::vector<std::string> ignore = [&] {
            auto guard = inner->read();
            return guard->workspace.config.ignore;
        }();
        // Entries named like story files that are not read (a link, a
        // FIFO): the author hears why, as on a file event for them.
        std::vector<std::pair<fs::path, FileNote>> skipped;
        for (auto& path : discover_files(fs::path(*root_path), ignore, &skipped)) {
            FileItem item;
            item.is_js = file_extension(path) == std::optional<std::string>("js");
            item.path = std::move(path);
            items.push_back(std::move(item));
        }
        report_file_notes(client, skipped);
    }
    // The documents the editor holds open are part of the story while they
    // are open, whether the folder holds them or not (a file not saved yet,
    // one the ignore patterns leave out, one outside the folder), with the
    // editor's text: as opening them after the indexing makes them.
    const std::vector<std::string> held_open = [&] {
        auto guard = inner->read();
        std::vector<std::string> out;
        for (const auto& uri : guard->client_open_uris) {
            if (guard->open_documents.count(uri)) out.push_back(uri);
        }
        std::sort(out.begin(), out.end());
        return out;
    }();

    // 3. No files. Documents the editor holds open are still indexed.
    if (items.empty() && !placeholder) {
        lsp_ext::TolmNoTweeFiles params;
        params.workspace_uri = root.as_str();
        client.send_notification(std::string(lsp_ext::TolmNoTweeFilesNotification::method),
                                 lsp_ext::to_json(params));
        client.log_message(kMessageInfo,
                           "No .tw/.twee files found in workspace. Use 'Tolm: Initialize Project' to create one.");
        if (held_open.empty()) {
            // The folder is indexed all the same, so that a document opened
            // from now on is read when it opens; one opened since the look
            // above is read here.
            const StoryFormat format = [&] {
                auto guard = inner->read();
                return guard->workspace.resolve_format();
            }();
            auto finished = finish_indexing(*inner, format);
            const std::size_t documents = finished.documents;
            if (!finished.document_uris.empty()) announce_indexed(*inner, client, nullptr, std::move(finished), root);
            return documents;
        }
    }

    // 4. File limit.
    const std::size_t limit = [&] {
        auto guard = inner->read();
        return guard->workspace.config.max_files.value_or(kDefaultMaxFiles);
    }();
    if (items.size() > limit) {
        client.log_message(kMessageWarning,
                           "Workspace has " + std::to_string(items.size()) + " files, exceeding the max_files limit of " +
                               std::to_string(limit) + ". Indexing only the first " + std::to_string(limit) +
                               " files. Increase 'tolm.indexing.maxFiles' or add 'ignore' patterns to "
                               ".vscode/tolm.json.");
        // The log is easily missed, and the files left out make passages
        // look unreachable: the author is told why.
        client.show_message(kMessageWarning,
                            "Tolm indexes only " + std::to_string(limit) + " of the workspace's " +
                                std::to_string(items.size()) + " story files and leaves " +
                                std::to_string(items.size() - limit) +
                                " out: findings that depend on the passages of the files left out may be wrong. "
                                "Raise \"max_files\" in .vscode/tolm.json or add \"ignore\" patterns there.");
        items.resize(limit);
    }
    // The open documents that are not among the files read, after the
    // limit: an open document is never left out.
    // A file read that the editor holds open under another spelling of its
    // URI is read under the editor's.
    if (!held_open.empty()) {
        std::unordered_map<std::string, std::string> open_paths;
        for (const auto& uri : held_open) {
            if (auto path = tolm_core::workspace::comparable_file_path(uri)) open_paths.emplace(*path, uri);
        }
        std::unordered_set<std::string> listed;
        for (auto& item : items) {
            item.uri = Url::from_file_path(item.path.string());
            if (!item.uri) continue;
            if (auto path = tolm_core::workspace::comparable_file_path(item.uri->as_str())) {
                if (auto open = open_paths.find(*path); open != open_paths.end()) {
                    if (auto held = Url::parse(open->second)) item.uri = std::move(held).value();
                }
            }
            listed.insert(item.uri->as_str());
        }
        for (const auto& uri : held_open) {
            if (listed.count(uri)) continue;
            auto parsed = Url::parse(uri);
            if (!parsed) continue;
            FileItem item;
            item.is_js = text::ends_with(parsed->path(), ".js");
            item.uri = std::move(parsed).value();
            items.push_back(std::move(item));
        }
    }
    const auto total = static_cast<std::uint32_t>(items.size());

    // 5. Announce.
    client.log_message(kMessageInfo, "Indexing " + std::to_string(total) + " Twee files\u2026");
    send_index_progress(client, total, 0);
    client.log_message(kMessageInfo, "Pass 1: Scanning for StoryData\u2026");

    // 6. Pass 1. Files the editor holds open are read from the editor's text.
    std::unordered_map<std::string, std::string> editor_texts;
    {
        auto guard = inner->read();
        for (const auto& uri : guard->client_open_uris) {
            if (auto it = guard->open_documents.find(uri); it != guard->open_documents.end()) {
                editor_texts.emplace(uri, it->second);
            }
        }
    }
    // The files are read on several threads, into buffers made here: the
    // texts are kept, and among what the parses on those threads leave free
    // they would hold the memory there for good.
    const std::size_t max_bytes = [&] {
        auto guard = inner->read();
        return max_file_bytes(guard->workspace);
    }();
    for (auto& item : items) {
        if (!item.path.empty()) item.text = sized_text_buffer(item.path, max_bytes);
    }
    std::vector<FileNote> notes(items.size());
    concurrency::ParallelRunner runner(std::max(2u, std::thread::hardware_concurrency()));
    runner.run(items.size(), [&items, &editor_texts, &notes, max_bytes](std::size_t i) {
        FileItem& item = items[i];
        if (!item.uri) {
            item.uri = Url::from_file_path(item.path.string());
            if (!item.uri) {
                item.text.reset();
                return;
            }
        }
        if (auto it = editor_texts.find(item.uri->as_str()); it != editor_texts.end()) {
            item.text = it->second;
        } else if (!item.path.empty()) {
            if (!read_text_file_into(item.path, max_bytes, item.text, &notes[i])) item.text.reset();
        }
        if (item.text) item.defines = has_definition_passages(*item.text);
    });
    {
        std::vector<std::pair<fs::path, FileNote>> noted;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (notes[i]) noted.emplace_back(items[i].path, std::move(notes[i]));
        }
        report_file_notes(client, noted);
        notes.clear();
    }
    std::optional<StoryMetadata> found_metadata;
    for (auto& item : items) {
        if (!item.uri || !item.text) continue;
        if (!found_metadata) {
            found_metadata = quick_scan_story_data(*item.text);
            if (found_metadata) {
                log::info(kTarget, "StoryData found in {}: format={}",
                          item.path.empty() ? item.uri->as_str() : item.path.string(),
                          tolm_core::passage::to_string(found_metadata->format));
            }
        }
    }
    editor_texts.clear();

    // 7. Format.
    {
        auto guard = inner->write();
        if (found_metadata) guard->workspace.metadata = *found_metadata;
        // The files are parsed under the version the story names.
        format_change::story_reading(*guard);
    }
    const StoryFormat parse_format = [&] {
        auto guard = inner->read();
        return guard->workspace.resolve_format();
    }();
    log::info(kTarget, "Resolved story format: {}", tolm_core::passage::to_string(parse_format));
    client.log_message(kMessageInfo,
                       "Pass 1 complete: format = " + std::string(tolm_core::passage::to_string(parse_format)));

    // 8. Parse order: script files and files with definition passages first.
    sort_for_parsing(items);
    client.log_message(kMessageInfo, "Pass 2: Parsing files\u2026");

    // 9. Pass 2. The files after the script and definition files are
    // prepared on several threads, a batch at a time, and finished in order;
    // the result is what parsing them one after another gives.
    std::uint32_t parsed = 0;
    auto editor_text = [](const state::ServerStateInner& state, const std::string& key) -> const std::string* {
        if (state.client_open_uris.count(key) == 0) return nullptr;
        auto it = state.open_documents.find(key);
        return it == state.open_documents.end() ? nullptr : &it->second;
    };
    // `prepared` stays where it is: what the parse leaves of it is dropped later,
    // on the parsing threads.
    auto finish = [&](FileItem& item, parsing::PreparedParse* prepared, const std::string* prepared_text) {
        const std::string key = item.uri->as_str();
        {
            auto guard = inner->write();
            auto& state = *guard;
            std::string_view content = *item.text;
            std::int32_t version = 0;
            bool left_out = false;
            if (const std::string* held = editor_text(state, key)) {
                // The editor's text wins over the disk copy: unsaved edits stay.
                content = *held;
                if (auto v = state.document_versions.find(key); v != state.document_versions.end()) {
                    version = v->second;
                }
            } else if (state.unsettled_documents.count(key)) {
                // Closed, or changed or deleted on disk, since pass 1 read
                // it: the file as the close or the event read it, or
                // nothing without one.
                auto closed = state.open_documents.find(key);
                left_out = closed == state.open_documents.end();
                if (!left_out) content = closed->second;
            } else {
                state.open_documents[key] = std::move(*item.text);
                content = state.open_documents[key];
                state.document_versions[key] = 0;
            }
            if (!left_out) {
                state.unsettled_documents.erase(key);
                // A preparation of another text (the editor's changed meanwhile) is dropped.
                if (prepared && (!prepared_text || *prepared_text != content)) prepared = nullptr;
                auto parsed = parsing::finish_with_format_plugin(state.format_registry, *item.uri, content,
                                                                 parse_format, version, prepared);
                model::store_parsed(state, guard.generation(), std::move(parsed));
            }
        }
        item.text.reset();
        std::this_thread::yield();
        ++parsed;
        if (parsed % 10 == 0 || parsed == total) send_index_progress(client, total, parsed);
    };
    std::size_t next = 0;
    // Script files and files with definition passages change how the others
    // parse: one after another.
    for (; next < items.size(); ++next) {
        FileItem& item = items[next];
        if (!item.uri || !item.text) continue;
        if (!item.is_js && !holds_definitions(item)) break;
        finish(item, nullptr, nullptr);
    }
    // The rest: batches bounded in files and bytes, each prepared on several
    // threads while the one before it is finished here; what the finished
    // preparations leave is dropped by those threads along with the next batch.
    std::shared_ptr<const parsing::Preparer> preparer;
    {
        auto guard = inner->read();
        preparer = parsing::preparer_for(guard->format_registry, parse_format);
    }
    struct Batch {
        std::vector<std::size_t> files;
        std::vector<std::string> texts;
        std::vector<std::unique_ptr<parsing::PreparedParse>> prepared;
        std::vector<std::unique_ptr<parsing::PreparedParse>> dropping;
        std::function<void(std::size_t)> job;
        std::size_t jobs() const { return std::max(files.size(), dropping.size()); }
    };
    auto take_batch = [&](Batch& batch) {
        batch.files.clear();
        std::size_t bytes = 0;
        for (; next < items.size() && batch.files.size() < kBatchFiles && bytes < kBatchBytes; ++next) {
            if (!items[next].uri || !items[next].text) continue;
            batch.files.push_back(next);
            bytes += items[next].text->size();
        }
        batch.texts.assign(batch.files.size(), std::string());
        // Finished two batches ago.
        batch.dropping = std::move(batch.prepared);
        batch.prepared.clear();
        batch.prepared.resize(batch.files.size());
        if (preparer) {
            auto guard = inner->read();
            for (std::size_t i = 0; i < batch.files.size(); ++i) {
                const FileItem& item = items[batch.files[i]];
                const std::string* held = editor_text(*guard, item.uri->as_str());
                batch.texts[i] = held ? *held : *item.text;
            }
        }
        batch.job = [&batch, &items, &preparer](std::size_t i) {
            if (i < batch.dropping.size()) batch.dropping[i].reset();
            if (i < batch.files.size()) {
                batch.prepared[i] = parsing::prepare_with(*preparer, *items[batch.files[i]].uri, batch.texts[i]);
            }
        };
        return !batch.files.empty();
    };
    Batch current;
    Batch following;
    std::optional<Settler> settler;
    try {
        if (preparer) settler.emplace();
    } catch (const std::system_error&) {
        // No thread to spare: each finish copies what it hands on.
    }
    bool have = take_batch(current);
    if (have && preparer) runner.run(current.jobs(), current.job);
    while (have) {
        const bool more = take_batch(following);
        if (more && preparer) runner.start(following.jobs(), following.job);
        if (settler) settler->start(current.prepared);
        for (std::size_t i = 0; i < current.files.size(); ++i) {
            if (settler) settler->wait_for(i + 1);
            finish(items[current.files[i]], current.prepared[i].get(), preparer ? &current.texts[i] : nullptr);
            current.texts[i] = std::string();
        }
        if (more && preparer) runner.wait();
        std::swap(current, following);
        have = more;
    }
    if (preparer) {
        std::vector<std::unique_ptr<parsing::PreparedParse>> left;
        for (Batch* batch : {&current, &following}) {
            for (auto* list : {&batch->prepared, &batch->dropping}) {
                for (auto& prepared : *list) {
                    if (prepared) left.push_back(std::move(prepared));
                }
            }
        }
        runner.run(left.size(), [&left](std::size_t i) { left[i].reset(); });
        // What the parse left free on the parsing threads' heaps goes back
        // while the graph is built here: the graph and the publication then
        // come on top of less.
        static const std::function<void(std::size_t)> give_back = [](std::size_t) { malloc_trim(0); };
        runner.start(1, give_back);
    }

    // 10. Finish.
    auto finished = finish_indexing(*inner, parse_format);
    const std::size_t documents = finished.documents;

    // 11. Publish, format detected, refresh.
    if (preparer) runner.wait();
    announce_indexed(*inner, client, &runner, std::move(finished), root);

    // The parse left memory free all over the heap: give it back, once the
    // editor has what it waits for.
    malloc_trim(0);
    return documents;
}

}  // namespace tolm_server::handlers::helpers::indexing
