/*
 * Tracks which documents and passages read or write each variable name, and keeps that current
 * through whole-document or passage-range updates. Two maps mirror each other: documents_ holds a
 * document's passage names and its uses by variable, and documents_by_name_ leads from a variable
 * back to the documents using it. Both update methods change the two together, and summary depends
 * on this when it goes from name to documents to uses. A document without uses has an entry in
 * neither map.
 */
#include "server/handlers/helpers/variable_uses.hpp"

#include <algorithm>

namespace tolm_server::handlers::helpers::variable_uses {

VariableUseIndex VariableUseIndex::build(const tolm_core::workspace::Workspace& workspace) {
    VariableUseIndex index;
    for (const auto& [uri, document] : workspace.document_map()) index.update_document(uri, &document);
    return index;
}

void VariableUseIndex::update_document(const std::string& uri, const tolm_core::document::Document* document) {
    // The old entry is the list of names to unregister, so it is walked before it is erased.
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
    entry.passages.reserve(document->passages.size());
    for (const auto& passage : document->passages) {
        // Taken before the push, so the index is that of this passage's own name.
        const auto at = static_cast<std::uint32_t>(entry.passages.size());
        entry.passages.push_back(passage.name);
        for (const auto& op : passage.var_ops) entry.by_name[op.name].push_back(Use{at, op.is_write});
    }
    if (entry.by_name.empty()) return;
    // Must run before the next line, which moves the entry's names away.
    for (const auto& [name, uses] : entry.by_name) documents_by_name_[name].insert(uri);
    documents_.emplace(uri, std::move(entry));
}

// `before` must be the passages as the index last took them in: the names to clean up come from
// their operations, and a name missing there would keep its old uses.
void VariableUseIndex::update_passages(const std::string& uri, std::size_t first,
                                       std::span<const tolm_core::passage::Passage> before,
                                       std::span<const tolm_core::passage::Passage> after) {
    auto found = documents_.find(uri);
    bool any = false;
    for (const auto& passage : after) any = any || !passage.var_ops.empty();
    if (found == documents_.end() && !any) return;
    if (found == documents_.end()) {
        // Without uses so far the document kept no names: none but the new
        // passages' are needed before uses appear, so the names are made
        // up to them.
        found = documents_.emplace(uri, DocumentUses{}).first;
    }
    DocumentUses& entry = found->second;
    const std::size_t removed = before.size();
    const std::size_t added = after.size();
    // Pads a short name list with blanks so that the erase below stays in range. With no entry
    // yet, first 4 and one passage replaced, five blanks are made and the one at index 4 gives way
    // to the new name.
    if (entry.passages.size() < first + removed) entry.passages.resize(first + removed);
    // The uses of the replaced passages go, those after them move.
    std::set<std::string, std::less<>> touched;
    for (const auto& passage : before) {
        for (const auto& op : passage.var_ops) touched.insert(op.name);
    }
    for (const auto& name : touched) {
        auto uses = entry.by_name.find(name);
        if (uses == entry.by_name.end()) continue;
        std::erase_if(uses->second, [&](const Use& use) { return use.passage >= first && use.passage < first + removed; });
    }
    if (added != removed) {
        // Signed, since the count may shrink. Replacing one passage at index 2 by three gives 2,
        // so a use in passage 3 moves to 5; the uses inside the replaced range are already gone.
        const auto moved = static_cast<std::int64_t>(added) - static_cast<std::int64_t>(removed);
        for (auto& [name, uses] : entry.by_name) {
            for (auto& use : uses) {
                if (use.passage >= first + removed) use.passage = static_cast<std::uint32_t>(use.passage + moved);
            }
        }
    }
    entry.passages.erase(entry.passages.begin() + static_cast<std::ptrdiff_t>(first),
                         entry.passages.begin() + static_cast<std::ptrdiff_t>(first + removed));
    std::vector<std::string> names;
    names.reserve(added);
    for (const auto& passage : after) names.push_back(passage.name);
    entry.passages.insert(entry.passages.begin() + static_cast<std::ptrdiff_t>(first),
                          std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
    // The new passages' uses, in place.
    std::map<std::string, std::vector<Use>, std::less<>> fresh;
    for (std::size_t k = 0; k < added; ++k) {
        for (const auto& op : after[k].var_ops) {
            fresh[op.name].push_back(Use{static_cast<std::uint32_t>(first + k), op.is_write});
            touched.insert(op.name);
        }
    }
    for (auto& [name, uses] : fresh) {
        auto& list = entry.by_name[name];
        // Uses left from `first` on belong to later passages, so inserting before them keeps
        // passage order: with uses in 0 and 5 and `first` 2, the new ones go between.
        auto at = std::lower_bound(list.begin(), list.end(), first,
                                   [](const Use& use, std::size_t index) { return use.passage < index; });
        list.insert(at, uses.begin(), uses.end());
    }
    // Settles the reverse map for names of either side: one still used is registered (again
    // without effect if it was), one left without uses is dropped from both maps.
    for (const auto& name : touched) {
        auto uses = entry.by_name.find(name);
        if (uses != entry.by_name.end() && !uses->second.empty()) {
            documents_by_name_[name].insert(uri);
            continue;
        }
        if (uses != entry.by_name.end()) entry.by_name.erase(uses);
        if (auto holders = documents_by_name_.find(name); holders != documents_by_name_.end()) {
            holders->second.erase(uri);
            if (holders->second.empty()) documents_by_name_.erase(holders);
        }
    }
    if (entry.by_name.empty()) documents_.erase(found);
}

VariableUseSummary VariableUseIndex::summary(std::string_view name, std::optional<std::string_view> passage) const {
    VariableUseSummary out;
    auto holders = documents_by_name_.find(std::string(name));
    if (holders == documents_by_name_.end()) return out;
    for (const auto& uri : holders->second) {
        // Dereferenced without a check: a document listed under a name has an entry in documents_.
        const DocumentUses& document = documents_.find(uri)->second;
        const auto uses = document.by_name.find(name);
        if (uses == document.by_name.end()) continue;
        for (const auto& use : uses->second) {
            const std::string_view name_of_passage = document.passages[use.passage];
            if (passage && name_of_passage != *passage) continue;
            if (use.is_write) {
                ++out.writes;
                // Compared by name, so passages sharing a name count as one writer while each
                // write still counts. The views point into the stored passage names, so read them
                // before that document is updated again.
                if (std::find(out.writers.begin(), out.writers.end(), name_of_passage) == out.writers.end()) {
                    out.writers.push_back(name_of_passage);
                }
            } else {
                ++out.reads;
            }
        }
    }
    return out;
}

}  // namespace tolm_server::handlers::helpers::variable_uses
