#pragma once
// Custom notifications the server sends to the client, and the one request
// type of its own it sends. Each notification type pairs a method name with
// its parameter record; every key of a record is always written.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolm_server::lsp_ext {

struct TolmIndexProgress {
    std::uint32_t total_files = 0;   // files to parse in this indexing run
    std::uint32_t parsed_files = 0;  // files parsed so far
};

struct TolmNoTweeFiles {
    std::string workspace_uri;
};

struct FormatDetectedParams {
    std::string format;  // display name of the resolved story format
    std::vector<std::string> document_uris;
    std::string workspace_uri;
};

struct TolmBuildOutput {
    std::string line;
    bool is_error = false;  // true for warning and error lines
};

nlohmann::json to_json(const TolmIndexProgress& params);
nlohmann::json to_json(const TolmNoTweeFiles& params);
nlohmann::json to_json(const FormatDetectedParams& params);
nlohmann::json to_json(const TolmBuildOutput& params);

struct TolmIndexProgressNotification {
    using Params = TolmIndexProgress;
    static constexpr std::string_view method = "tolm/indexProgress";
};

struct TolmNoTweeFilesNotification {
    using Params = TolmNoTweeFiles;
    static constexpr std::string_view method = "tolm/noTweeFiles";
};

struct FormatDetectedNotification {
    using Params = FormatDetectedParams;
    static constexpr std::string_view method = "tolm/formatDetected";
};

struct TolmBuildOutputNotification {
    using Params = TolmBuildOutput;
    static constexpr std::string_view method = "tolm/buildOutput";
};

// Sent with `params` null; the reply's result is not read.
struct WorkspaceSemanticTokensRefreshRequest {
    static constexpr std::string_view method = "workspace/semanticTokens/refresh";
};

}  // namespace tolm_server::lsp_ext
