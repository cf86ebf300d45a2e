#pragma once
// What several benchmarks share: a transport that drops every message, and
// indexing a story folder into a fresh server state through the real
// indexing path.
#include <memory>
#include <string>
#include <string_view>

#include "core/uri/url.hpp"
#include "server/handlers/helpers/indexing.hpp"
#include "server/jsonrpc/client.hpp"
#include "server/jsonrpc/transport.hpp"
#include "server/state.hpp"

namespace tolm_bench {

class DroppingTransport : public tolm_server::jsonrpc::Transport {
public:
    tolm_server::jsonrpc::ReadResult read_message() override {
        return tolm_server::jsonrpc::ReadResult::end_of_input();
    }
    bool write_message(std::string_view) override { return true; }
};

// Indexes the folder into `inner`; the error text, empty on success.
inline std::string index_folder(const std::shared_ptr<tolm_server::state::StateLock>& inner, const std::string& root) {
    const auto url = tolm_core::uri::Url::from_file_path(root);
    if (!url) return "not a folder path: " + root;
    inner->write()->workspace = tolm_core::workspace::Workspace(*url);
    DroppingTransport transport;
    tolm_server::jsonrpc::Client client(std::make_shared<tolm_server::jsonrpc::detail::Connection>(transport));
    if (auto status = tolm_server::handlers::helpers::indexing::index_workspace(inner, client); !status) {
        return status.error().empty() ? "indexing failed" : status.error();
    }
    return {};
}

}  // namespace tolm_bench
