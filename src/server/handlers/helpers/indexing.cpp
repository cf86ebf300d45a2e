#include "server/handlers/helpers/indexing.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/text.hpp"
#include "server/handlers/helpers/diagnostics.hpp"
#include "server/handlers/helpers/format_change.hpp"
#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/parsing.hpp"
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
constexpr int kMessageInfo = 3;

// The local path of the root: a hierarchical URI with no host or "localhost".
std::optional<std::string> root_path_of(const Url& root) {
    if (root.cannot_be_a_base()) return std::nullopt;
    const auto host = root.host();
    if (host && !host->empty() && *host != "localhost") return std::nullopt;
    return tolm_core::uri::percent_decode(root.path());
}

std::optional<std::string> read_text_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !text::is_valid_utf8(content)) return std::nullopt;
    return content;
}

// Lines split at line feeds, a carriage return before the line feed dropped.
template <typename F>
void for_each_line(std::string_view s, F&& visit) {
    std::size_t start = 0;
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

}  // namespace

void sort_for_parsing(std::vector<IndexedFile>& files) {
    std::vector<std::pair<bool, IndexedFile>> keyed;
    keyed.reserve(files.size());
    for (auto& file : files) {
        bool later = true;
        if (file.is_js) {
            later = false;
        } else if (file.uri && file.text) {
            later = !has_definition_passages(*file.text);
        }
        keyed.emplace_back(later, std::move(file));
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

std::vector<fs::path> discover_files(const fs::path& root, const std::vector<std::string>& ignore) {
    std::vector<fs::path> found;
    const auto keep = [&](const fs::path& path) {
        auto ext = file_extension(path);
        if (!ext || (*ext != "tw" && *ext != "twee" && *ext != "js")) return;
        if (is_ignored(root, path, ignore)) return;
        found.push_back(path);
    };
    std::error_code ec;
    const auto root_status = fs::symlink_status(root, ec);
    if (!ec && fs::is_regular_file(root_status)) {
        keep(root);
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
        if (fs::is_regular_file(status)) keep(entry.path());
    }
    return found;
}

void send_index_progress(jsonrpc::Client& client, std::uint32_t total_files, std::uint32_t parsed_files) {
    lsp_ext::TolmIndexProgress progress;
    progress.total_files = total_files;
    progress.parsed_files = parsed_files;
    client.send_notification(std::string(lsp_ext::TolmIndexProgressNotification::method), lsp_ext::to_json(progress));
}

std::optional<StoryMetadata> quick_scan_story_data(std::string_view s) {
    std::optional<StoryMetadata> result;
    for_each_line(s, [&](std::string_view raw, std::size_t, std::size_t lf) {
        std::string_view line = text::trim(raw);
        if (!text::starts_with(line, "::")) return true;
        std::string_view rest = text::trim(line.substr(2));
        // The name ends where the tag block or the metadata block begins.
        if (auto block = rest.find_first_of("[{"); block != std::string_view::npos) {
            rest = text::trim(rest.substr(0, block));
        }
        if (rest != "StoryData") return true;
        std::string_view body;
        if (lf != std::string_view::npos) {
            const std::size_t body_start = lf + 1;
            std::size_t body_end = s.size();
            for (std::size_t i = s.find('\n', body_start); i != std::string_view::npos; i = s.find('\n', i + 1)) {
                if (s.substr(i + 1, 2) == "::") {
                    body_end = i;
                    break;
                }
            }
            body = s.substr(body_start, body_end - body_start);
        }
        result = parsing::parse_story_data_json(body);
        return false;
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
            if (tag.size() == 6 &&
                (text::equals_ignore_ascii_case(tag, "script") || text::equals_ignore_ascii_case(tag, "widget"))) {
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
    auto reply = client.send_request(std::string(lsp_ext::WorkspaceSemanticTokensRefreshRequest::method),
                                     json(nullptr))
                     .get();
    if (reply.ok()) {
        log::debug(kTarget, "workspace/semanticTokens/refresh accepted by client");
    } else {
        log::debug(kTarget, "workspace/semanticTokens/refresh failed (client may not support it): {}",
                   reply.error().message);
    }
}

tolm_core::Status index_workspace(const std::shared_ptr<state::StateLock>& inner, jsonrpc::Client client) {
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
        for (auto& path : discover_files(fs::path(*root_path), ignore)) {
            FileItem item;
            item.is_js = file_extension(path) == std::optional<std::string>("js");
            item.path = std::move(path);
            items.push_back(std::move(item));
        }
    } else {
        auto guard = inner->read();
        std::vector<std::string> open(guard->client_open_uris.begin(), guard->client_open_uris.end());
        std::sort(open.begin(), open.end());
        for (const auto& uri : open) {
            if (guard->open_documents.count(uri) == 0) continue;
            auto parsed = Url::parse(uri);
            if (!parsed) continue;
            FileItem item;
            item.is_js = text::ends_with(parsed->path(), ".js");
            item.uri = std::move(parsed).value();
            items.push_back(std::move(item));
        }
    }

    // 3. No files.
    if (items.empty() && !placeholder) {
        lsp_ext::TolmNoTweeFiles params;
        params.workspace_uri = root.as_str();
        client.send_notification(std::string(lsp_ext::TolmNoTweeFilesNotification::method),
                                 lsp_ext::to_json(params));
        client.log_message(kMessageInfo,
                           "No .tw/.twee files found in workspace. Use 'Tolm: Initialize Project' to create one.");
        return tolm_core::ok_status();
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
        items.resize(limit);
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
    std::optional<StoryMetadata> found_metadata;
    for (auto& item : items) {
        if (!item.uri) {
            item.uri = Url::from_file_path(item.path.string());
            if (!item.uri) continue;
        }
        if (auto it = editor_texts.find(item.uri->as_str()); it != editor_texts.end()) {
            item.text = it->second;
        } else if (!item.path.empty()) {
            item.text = read_text_file(item.path);
        }
        if (!item.text) continue;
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
    if (found_metadata) {
        auto guard = inner->write();
        guard->workspace.metadata = *found_metadata;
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

    // 9. Pass 2.
    std::uint32_t parsed = 0;
    for (auto& item : items) {
        if (!item.uri || !item.text) continue;
        const std::string key = item.uri->as_str();
        {
            auto guard = inner->write();
            auto& state = *guard;
            std::string_view content = *item.text;
            std::int32_t version = 0;
            const bool editor_holds = state.client_open_uris.count(key) != 0 && state.open_documents.count(key) != 0;
            if (editor_holds) {
                // The editor's text wins over the disk copy: unsaved edits stay.
                content = state.open_documents[key];
                if (auto v = state.document_versions.find(key); v != state.document_versions.end()) {
                    version = v->second;
                }
            } else {
                state.open_documents[key] = std::move(*item.text);
                content = state.open_documents[key];
                state.document_versions[key] = 0;
            }
            auto [document, result] =
                parsing::parse_with_format_plugin(state.format_registry, *item.uri, content, parse_format, version);
            state.format_diagnostics[key] = std::move(result.diagnostic_groups);
            state.token_groups[key] = std::move(result.token_groups);
            parsing::extract_and_set_metadata(state.workspace, document, content);
            state.workspace.insert_document(std::move(document));
        }
        item.text.reset();
        std::this_thread::yield();
        ++parsed;
        if (parsed % 10 == 0 || parsed == total) send_index_progress(client, total, parsed);
    }

    // 10. Finish.
    StoryFormat final_format = StoryFormat::Core;
    std::vector<std::string> document_uris;
    std::vector<diagnostics::GraphDiagnostic> analysis;
    diagnostics::FormatDiagnosticsMap format_diagnostics;
    diagnostics::OpenDocumentsMap open_documents;
    tolm_core::workspace::TolmConfig config;
    {
        auto guard = inner->write();
        auto& state = *guard;
        final_format = state.workspace.resolve_format();
        // A StoryData passage that pass 1 did not see may have changed the
        // format: the files follow it, so the parse and the announcement agree.
        format_change::reparse_with_resolved_format(state);
        state.workspace.graph = graph::rebuild_graph(state.workspace, state.format_registry, final_format);
        state.workspace.mark_indexed();
        document_uris = format_change::story_document_uris(state);
        analysis = diagnostics::analyze_with_format_vars(state.workspace, state.format_registry);
        format_diagnostics = state.format_diagnostics;
        open_documents = state.open_documents;
        config = state.workspace.config;
    }

    // 11. Publish.
    {
        auto guard = inner->read();
        const auto format = guard->workspace.resolve_format();
        std::vector<char> sigils;
        const auto* plugin = guard->format_registry.get(format);
        if (plugin) {
            for (const auto& sigil : plugin->variable_sigils()) sigils.push_back(sigil.sigil);
        }
        diagnostics::publish_all_diagnostics(client, analysis, sigils, format_diagnostics, open_documents,
                                             guard->workspace, config, plugin);
    }

    // 12. Format detected.
    send_format_detected(client, tolm_core::passage::to_string(final_format), std::move(document_uris),
                         root.as_str());

    // 13. Refresh.
    send_workspace_semantic_token_refresh(client);
    return tolm_core::ok_status();
}

}  // namespace tolm_server::handlers::helpers::indexing
