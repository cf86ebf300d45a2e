#pragma once
// Every recorded read and write of every variable name in the workspace,
// gathered once so that per-name questions need no walk over all passages.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/workspace/workspace.hpp"

namespace tolm_server::handlers::helpers::variable_uses {

// The passages that write a name (one entry per write, in walking order:
// documents as the workspace orders them, passages and operations in file
// order) and the number of its reads. The names view the workspace's
// passages and live as long as the model they were read from.
struct VariableUseSummary {
    std::vector<std::string_view> writers;
    std::size_t reads = 0;
    bool operator==(const VariableUseSummary&) const = default;
};

// Views the workspace's passages: valid while the model it was built from is
// unchanged.
class VariableUseIndex {
public:
    static VariableUseIndex build(const tolm_core::workspace::Workspace& workspace);

    // The uses of operations named exactly `name`; with `passage`, only those
    // in passages of that name.
    VariableUseSummary summary(std::string_view name, std::optional<std::string_view> passage = std::nullopt) const;

private:
    struct Use {
        std::string_view passage;
        bool is_write = false;
    };
    std::unordered_map<std::string_view, std::vector<Use>> uses_;
};

}  // namespace tolm_server::handlers::helpers::variable_uses
