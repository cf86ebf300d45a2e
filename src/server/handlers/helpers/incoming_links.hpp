#pragma once
// Which passages point at each passage: the link targets of the whole
// workspace gathered once, then answered per name together with the graph's
// own in-edges, without scanning every link again.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/workspace/workspace.hpp"

namespace tolm_server::handlers::helpers::incoming_links {

class IncomingLinkIndex {
public:
    // A passage counts as a source of N when one of its links targets N
    // exactly (untrimmed) or the graph has an edge from it into N; the same
    // rule as `diagnostics::incoming_link_sources`.
    static IncomingLinkIndex build(const tolm_core::workspace::Workspace& workspace);

    // The distinct source names, sorted. The names view the workspace's
    // passages and graph: the index is valid while the model it was built
    // from is unchanged.
    std::vector<std::string_view> sources(std::string_view name) const;
    std::size_t count(std::string_view name) const { return sources(name).size(); }

private:
    static constexpr std::uint32_t kEnd = UINT32_MAX;
    // The passages linking to one target, chained from the target's head.
    struct Entry {
        std::string_view source;
        std::uint32_t next = kEnd;
    };
    const tolm_core::workspace::Workspace* workspace_ = nullptr;
    std::unordered_map<std::string_view, std::uint32_t> heads_;
    std::vector<Entry> entries_;
};

}  // namespace tolm_server::handlers::helpers::incoming_links
