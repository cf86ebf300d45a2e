#include "server/handlers/helpers/variable_uses.hpp"

namespace tolm_server::handlers::helpers::variable_uses {

VariableUseIndex VariableUseIndex::build(const tolm_core::workspace::Workspace& workspace) {
    VariableUseIndex index;
    for (const auto& document : workspace.documents()) {
        for (const auto& passage : document.passages) {
            for (const auto& op : passage.var_ops) index.uses_[op.name].push_back(Use{passage.name, op.is_write});
        }
    }
    return index;
}

VariableUseSummary VariableUseIndex::summary(std::string_view name, std::optional<std::string_view> passage) const {
    VariableUseSummary out;
    auto it = uses_.find(name);
    if (it == uses_.end()) return out;
    for (const auto& use : it->second) {
        if (passage && use.passage != *passage) continue;
        if (use.is_write) {
            out.writers.emplace_back(use.passage);
        } else {
            ++out.reads;
        }
    }
    return out;
}

}  // namespace tolm_server::handlers::helpers::variable_uses
