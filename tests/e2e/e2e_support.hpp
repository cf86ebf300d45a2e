#pragma once
// Shared pieces of the end-to-end tests: a private temporary directory (the
// server's log files go there through TMPDIR), file helpers and the usual
// initialize parameters.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lsp_test_client.hpp"

namespace tolm_test {

struct TempDir {
    TempDir() {
        char tmpl[] = "/tmp/tolm-e2e-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
};

inline std::string read_file(const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline LspTestClient::Options in_dir(const TempDir& dir, std::vector<std::string> args = {"--stdio"}) {
    LspTestClient::Options o;
    o.args = std::move(args);
    o.env = {"TMPDIR=" + dir.path};
    return o;
}

inline json initialize_params(const json& root_uri = nullptr, const json& options = nullptr) {
    json p{{"processId", nullptr}, {"rootUri", root_uri}, {"capabilities", json::object()}};
    if (!options.is_null()) p["initializationOptions"] = options;
    return p;
}

}  // namespace tolm_test
