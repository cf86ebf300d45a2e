#include "server/incremental/related_index.hpp"

#include <functional>

#include "core/text.hpp"
#include "server/handlers/helpers/code_actions.hpp"

namespace tolm_server::incremental {

namespace {

using diagnostics::DiagnosticKind;
using diagnostics::RelatedInformation;
using handlers::helpers::position::LineIndex;
using tolm_core::document::Document;
using tolm_core::passage::Passage;

// The passage's name span, or its header line without one.
Range definition_range(const LineIndex& lines, const Passage& passage) {
    if (passage.name_span) {
        return lines.range(passage.base_offset + passage.name_span->start, passage.base_offset + passage.name_span->end);
    }
    const auto bytes = handlers::helpers::position::passage_header_bytes(lines.text(), passage);
    return lines.range(bytes.start, bytes.end);
}

std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t reads_digest(const Document& document) {
    std::size_t digest = 0;
    for (const Passage& passage : document.passages) {
        for (const auto& op : passage.var_ops) {
            if (op.is_write) continue;
            digest = mix(digest, std::hash<std::string>{}(op.name));
            digest = mix(digest, std::hash<std::string>{}(passage.name));
            digest = mix(digest, passage.base_offset + op.span.start);
        }
    }
    return digest;
}

template <typename Key>
std::map<Key, std::vector<Range>> grouped(const std::vector<std::pair<Key, Range>>& entries) {
    std::map<Key, std::vector<Range>> out;
    for (const auto& [key, range] : entries) out[key].push_back(range);
    return out;
}

// Adds to `changed` every key whose list of ranges differs.
void compare(const std::map<std::string, std::vector<Range>>& before,
             const std::map<std::string, std::vector<Range>>& after, std::set<std::string>& changed) {
    for (const auto& [key, ranges] : before) {
        auto it = after.find(key);
        if (it == after.end() || it->second != ranges) changed.insert(key);
    }
    for (const auto& [key, ranges] : after) {
        if (!before.count(key)) changed.insert(key);
    }
}

}  // namespace

void RelatedIndex::clear() {
    documents_.clear();
    by_target_.clear();
}

void RelatedIndex::update(const tolm_core::workspace::Workspace& workspace, const std::string& uri,
                          const std::string* text, RelatedKeys& changed) {
    const Document* document = workspace.get_document(uri);
    Entries fresh;
    const bool kept = document && text;
    if (kept) {
        const LineIndex lines(*text);
        for (const Passage& passage : document->passages) {
            fresh.definitions.emplace_back(passage.name, definition_range(lines, passage));
            for (const auto& link : passage.links) {
                fresh.links.emplace_back(std::string(tolm_core::text::trim(link.target)),
                                         lines.range(passage.base_offset + link.span.start,
                                                     passage.base_offset + link.span.end));
            }
        }
        fresh.reads = reads_digest(*document);
    }

    auto it = documents_.find(uri);
    const Entries none;
    const Entries& old = it == documents_.end() ? none : it->second;
    compare(grouped(old.links), grouped(fresh.links), changed.link_targets);
    compare(grouped(old.definitions), grouped(fresh.definitions), changed.passage_names);
    if (old.reads != fresh.reads) changed.reads = true;

    for (const auto& [target, range] : old.links) {
        auto t = by_target_.find(target);
        if (t == by_target_.end()) continue;
        t->second.erase(uri);
        if (t->second.empty()) by_target_.erase(t);
    }
    for (const auto& [target, range] : fresh.links) by_target_[target].insert(uri);
    if (!kept) {
        if (it != documents_.end()) documents_.erase(it);
    } else if (it != documents_.end()) {
        it->second = std::move(fresh);
    } else {
        documents_.emplace(uri, std::move(fresh));
    }
}

std::optional<std::vector<RelatedInformation>> RelatedIndex::build(DiagnosticKind kind, std::string_view name,
                                                                   std::string_view message,
                                                                   const std::vector<char>& sigils) {
    std::vector<RelatedInformation> out;
    if (!workspace_ || !texts_) return std::nullopt;
    const auto& workspace = *workspace_;
    auto definition = [&](const Document& document, std::size_t index) -> std::optional<Range> {
        auto it = documents_.find(document.uri);
        if (it == documents_.end() || index >= it->second.definitions.size()) return std::nullopt;
        return it->second.definitions[index].second;
    };
    switch (kind) {
        case DiagnosticKind::BrokenLink: {
            auto target = diagnostics::broken_link_target(message);
            if (!target) break;
            const std::string wanted(tolm_core::text::trim(*target));
            auto holders = by_target_.find(wanted);
            if (holders == by_target_.end()) break;
            for (const auto& uri : holders->second) {
                auto it = documents_.find(uri);
                if (it == documents_.end()) continue;
                for (const auto& [t, range] : it->second.links) {
                    if (t == wanted) out.push_back({uri, range, "Link to '" + wanted + "'"});
                }
            }
            break;
        }
        case DiagnosticKind::UnreachablePassage: {
            auto found = workspace.find_passage(name);
            if (!found) break;
            const auto index = static_cast<std::size_t>(found->second - found->first->passages.data());
            if (auto range = definition(*found->first, index)) {
                out.push_back({found->first->uri, *range, "Definition of '" + std::string(name) + "'"});
            }
            break;
        }
        case DiagnosticKind::DuplicatePassageName: {
            workspace.for_each_passage_named(name, [&](const Document& document, const Passage&, std::size_t index) {
                if (auto range = definition(document, index)) {
                    out.push_back({document.uri, *range, "Definition of '" + std::string(name) + "'"});
                }
            });
            break;
        }
        case DiagnosticKind::UninitializedVariable: {
            // Rare: gathered from the documents each time.
            auto variable = handlers::helpers::code_actions::extract_variable_name(message, sigils);
            for (const Document& document : workspace.documents()) {
                auto text = texts_->find(document.uri);
                if (text == texts_->end()) continue;
                std::optional<LineIndex> lines;
                for (const Passage& passage : document.passages) {
                    for (const auto& op : passage.var_ops) {
                        if (op.is_write || (variable && op.name != *variable)) continue;
                        if (!lines) lines.emplace(text->second);
                        const std::size_t at = passage.base_offset + op.span.start;
                        out.push_back({document.uri, lines->range(at, at),
                                       "Variable " + op.name + " is read in passage '" + passage.name + "'"});
                    }
                }
            }
            break;
        }
        default:
            break;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace tolm_server::incremental
