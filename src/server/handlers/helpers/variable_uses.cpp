#include "server/handlers/helpers/variable_uses.hpp"

namespace tolm_server::handlers::helpers::variable_uses {

VariableUseIndex VariableUseIndex::build(const tolm_core::workspace::Workspace& workspace) {
    VariableUseIndex index;
    for (const auto& [uri, document] : workspace.document_map()) index.update_document(uri, &document);
    return index;
}

void VariableUseIndex::update_document(const std::string& uri, const tolm_core::document::Document* document) {
    if (auto old = documents_.find(uri); old != documents_.end()) {
        for (const auto& [name, uses] : old->second.by_name) {
            auto holders = documents_by_name_.find(name);
            if (holders == documents_by_name_.end()) continue;
            holders->second.erase(uri);
            if (holders->second.empty()) documents_by_name_.erase(holders);
        }
        documents_.erase(old);
    }
    if (!document) return;
    DocumentUses entry;
    for (const auto& passage : document->passages) {
        if (passage.var_ops.empty()) continue;
        const auto at = static_cast<std::uint32_t>(entry.passages.size());
        entry.passages.push_back(passage.name);
        for (const auto& op : passage.var_ops) entry.by_name[op.name].push_back(Use{at, op.is_write});
    }
    if (entry.by_name.empty()) return;
    for (const auto& [name, uses] : entry.by_name) documents_by_name_[name].insert(uri);
    documents_.emplace(uri, std::move(entry));
}

VariableUseSummary VariableUseIndex::summary(std::string_view name, std::optional<std::string_view> passage) const {
    VariableUseSummary out;
    auto holders = documents_by_name_.find(std::string(name));
    if (holders == documents_by_name_.end()) return out;
    for (const auto& uri : holders->second) {
        const DocumentUses& document = documents_.find(uri)->second;
        const auto uses = document.by_name.find(name);
        if (uses == document.by_name.end()) continue;
        for (const auto& use : uses->second) {
            const std::string_view name_of_passage = document.passages[use.passage];
            if (passage && name_of_passage != *passage) continue;
            if (use.is_write) {
                out.writers.push_back(name_of_passage);
            } else {
                ++out.reads;
            }
        }
    }
    return out;
}

}  // namespace tolm_server::handlers::helpers::variable_uses
