#include "server/incremental/related_index.hpp"

#include <algorithm>
#include <tuple>

#include "core/text.hpp"
#include "server/handlers/helpers/code_actions.hpp"
#include "server/handlers/helpers/link_target.hpp"

namespace tolm_server::incremental {

namespace {

using diagnostics::DiagnosticKind;
using diagnostics::RelatedInformation;
using handlers::helpers::position::Range;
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

}  // namespace

void RelatedIndex::clear() {
    lines_.clear();
    padded_targets_.clear();
    padded_by_document_.clear();
    if (workspace_ && texts_) {
        for (const auto& [uri, document] : workspace_->document_map()) index_padded_targets(uri);
    }
}

void RelatedIndex::document_changed(const std::string& uri) {
    lines_.erase(uri);
    forget_padded_targets(uri);
    index_padded_targets(uri);
}

void RelatedIndex::forget_padded_targets(const std::string& uri) {
    auto it = padded_by_document_.find(uri);
    if (it == padded_by_document_.end()) return;
    for (const auto& target : it->second) {
        const std::string trimmed(tolm_core::text::trim(target));
        auto group = padded_targets_.find(trimmed);
        if (group == padded_targets_.end()) continue;
        if (auto entry = group->second.find(target); entry != group->second.end() && --entry->second == 0) {
            group->second.erase(entry);
        }
        if (group->second.empty()) padded_targets_.erase(group);
    }
    padded_by_document_.erase(it);
}

void RelatedIndex::index_padded_targets(const std::string& uri) {
    if (!workspace_ || !texts_ || texts_->count(uri) == 0) return;
    const Document* document = workspace_->get_document(uri);
    if (!document) return;
    std::vector<std::string> padded;
    for (const Passage& passage : document->passages) {
        for (const auto& link : passage.links) {
            const std::string_view trimmed = tolm_core::text::trim(link.target);
            if (trimmed.size() == link.target.size()) continue;
            padded.push_back(link.target);
            ++padded_targets_[std::string(trimmed)][link.target];
        }
    }
    if (!padded.empty()) padded_by_document_[uri] = std::move(padded);
}

template <typename F>
void RelatedIndex::for_each_link_to(const Document& document, std::size_t index, std::string_view wanted, F&& f) {
    constexpr std::size_t kManyLinks = 32;
    const auto& links = document.passages[index].links;
    if (links.size() < kManyLinks) {
        for (std::size_t l = 0; l < links.size(); ++l) {
            if (tolm_core::text::trim(links[l].target) == wanted) f(l);
        }
        return;
    }
    auto [memo, fresh] = links_by_target_.try_emplace({&document, index});
    if (fresh) {
        for (std::size_t l = 0; l < links.size(); ++l) memo->second[tolm_core::text::trim(links[l].target)].push_back(l);
    }
    if (auto it = memo->second.find(wanted); it != memo->second.end()) {
        for (std::size_t l : it->second) f(l);
    }
}

const LineIndex& RelatedIndex::lines(const std::string& uri) {
    auto it = lines_.find(uri);
    if (it == lines_.end()) {
        std::string_view text;
        if (texts_) {
            if (auto found = texts_->find(uri); found != texts_->end()) text = found->second;
        }
        it = lines_.emplace(uri, std::make_unique<LineIndex>(text)).first;
    }
    return *it->second;
}

std::optional<std::vector<RelatedInformation>> RelatedIndex::build(DiagnosticKind kind, std::string_view name,
                                                                   std::string_view message,
                                                                   const std::vector<char>& sigils) {
    if (!workspace_ || !texts_) return std::nullopt;
    const auto& workspace = *workspace_;
    auto has_text = [&](const Document& document) { return texts_->count(document.uri) != 0; };
    std::vector<RelatedInformation> out;
    switch (kind) {
        case DiagnosticKind::BrokenLink: {
            auto target = diagnostics::broken_link_target(message);
            if (!target) break;
            const std::string wanted(tolm_core::text::trim(*target));
            // Every passage with a link into a node whose name trims to the
            // wanted text: the sources of the edges into those nodes.
            std::vector<std::string> nodes{wanted};
            if (auto padded = padded_targets_.find(wanted); padded != padded_targets_.end()) {
                for (const auto& [variant, count] : padded->second) nodes.push_back(variant);
            }
            std::set<std::string_view> sources;
            const auto& g = workspace.graph.graph();
            for (const auto& node : nodes) {
                auto n = workspace.graph.node_index(node);
                if (!n) continue;
                for (auto e = g.first_in(*n); e != tolm_core::graph::kNoIndex; e = g.next_in(e)) {
                    sources.insert(g.node(g.source(e)).name);
                }
            }
            // (document, passage, link) in walking order.
            std::vector<std::tuple<const Document*, std::size_t, std::size_t>> found;
            for (std::string_view source : sources) {
                workspace.for_each_passage_named(source, [&](const Document& document, const Passage& passage,
                                                             std::size_t index) {
                    if (!has_text(document)) return;
                    for_each_link_to(document, index, wanted, [&](std::size_t l) {
                        if (handlers::helpers::link_target::is_passage_link(workspace, passage.links[l])) {
                            found.emplace_back(&document, index, l);
                        }
                    });
                });
            }
            std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
                return std::tuple(std::string_view(std::get<0>(a)->uri), std::get<1>(a), std::get<2>(a)) <
                       std::tuple(std::string_view(std::get<0>(b)->uri), std::get<1>(b), std::get<2>(b));
            });
            for (const auto& [document, index, l] : found) {
                const Passage& passage = document->passages[index];
                const auto& link = passage.links[l];
                out.push_back({document->uri,
                               lines(document->uri).range(passage.base_offset + link.span.start,
                                                          passage.base_offset + link.span.end),
                               "Link to '" + wanted + "'"});
            }
            break;
        }
        case DiagnosticKind::UnreachablePassage: {
            auto found = workspace.find_passage(name);
            if (!found || !has_text(*found->first)) break;
            out.push_back({found->first->uri, definition_range(lines(found->first->uri), *found->second),
                           "Definition of '" + std::string(name) + "'"});
            break;
        }
        case DiagnosticKind::DuplicatePassageName: {
            workspace.for_each_passage_named(name, [&](const Document& document, const Passage& passage, std::size_t) {
                if (!has_text(document)) return;
                out.push_back({document.uri, definition_range(lines(document.uri), passage),
                               "Definition of '" + std::string(name) + "'"});
            });
            break;
        }
        case DiagnosticKind::UninitializedVariable: {
            auto variable = handlers::helpers::code_actions::extract_variable_name(message, sigils);
            for (const Document& document : workspace.documents()) {
                if (!has_text(document)) continue;
                for (const Passage& passage : document.passages) {
                    for (const auto& op : passage.var_ops) {
                        if (op.is_write || (variable && op.name != *variable)) continue;
                        const std::size_t at = passage.base_offset + op.span.start;
                        out.push_back({document.uri, lines(document.uri).range(at, at),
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
