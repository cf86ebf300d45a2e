/*
 * Turns one diagnostic into the places an editor can show beside it, by walking the bound
 * workspace and converting byte offsets into ranges. `build` picks the walk by kind and asks
 * `lines` for the document's line index; broken links also go through `for_each_link_to`. Line
 * indexes outlive a `bind`, so a changed text must be reported through `document_changed` or
 * `drop_lines`, while the link memo lasts until the next `bind`.
 */
#include "server/incremental/related_index.hpp"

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
    // The name span counts from the passage's `base_offset`: with a base of 100, a span of 3 to 8
    // becomes 103 to 108. The header bytes below are used without that addition.
    if (passage.name_span) {
        return lines.range(passage.base_offset + passage.name_span->start, passage.base_offset + passage.name_span->end);
    }
    const auto bytes = handlers::helpers::position::passage_header_bytes(lines.text(), passage);
    return lines.range(bytes.start, bytes.end);
}

}  // namespace

// The link memo stays as it is, so after a model change `bind` must run before the next `build`.
void RelatedIndex::clear() { lines_.clear(); }

void RelatedIndex::document_changed(const std::string& uri) { lines_.erase(uri); }

// Calls `f` with link indexes in ascending order on both paths: up to 31 links are compared one by
// one, 32 or more go through the memo.
template <typename F>
void RelatedIndex::for_each_link_to(const Document& document, std::size_t index, std::string_view wanted, F&& f) {
    constexpr std::size_t kManyLinks = 32;
    const auto& links = document.passages[index].links;
    if (links.size() < kManyLinks) {
        for (std::size_t l = 0; l < links.size(); ++l) {
            if (workspace_->link_target_name(links[l].target) == wanted) f(l);
        }
        return;
    }
    // The key holds the document's address, so an entry means something only while the documents
    // stay where they are.
    auto [memo, fresh] = links_by_target_.try_emplace({&document, index});
    if (fresh) {
        for (std::size_t l = 0; l < links.size(); ++l) {
            // The memo's keys are views, so the names behind them must outlive the memo.
            memo->second[workspace_->link_target_name(links[l].target)].push_back(l);
        }
    }
    if (auto it = memo->second.find(wanted); it != memo->second.end()) {
        for (std::size_t l : it->second) f(l);
    }
}

const LineIndex& RelatedIndex::lines(const std::string& uri) {
    // A cached index is returned without comparing it to the current text, hence the need to drop
    // it when the text changes.
    auto it = lines_.find(uri);
    if (it == lines_.end()) {
        std::string_view text;
        if (texts_) {
            if (auto found = texts_->find(uri); found != texts_->end()) text = found->second;
        }
        if (kept_) {
            // Compares address and length, not content, so the check costs the same for a text of
            // any size. A kept index over another buffer is passed over and one is built here.
            if (auto found = kept_->find(uri); found != kept_->end() && found->second.text().data() == text.data() &&
                                               found->second.text().size() == text.size()) {
                return found->second;
            }
        }
        it = lines_.emplace(uri, std::make_unique<LineIndex>(text)).first;
    }
    return *it->second;
}

// `nullopt` stands both for an unbound index and for no location found. `name` is the passage
// whose links are searched for a broken link, the passage itself for the two definition kinds, and
// unused for variables.
std::optional<std::vector<RelatedInformation>> RelatedIndex::build(DiagnosticKind kind, std::string_view name,
                                                                   std::string_view message,
                                                                   const std::vector<char>& sigils) {
    if (!workspace_ || !texts_) return std::nullopt;
    const auto& workspace = *workspace_;
    // Without a text, `lines` would give the index of an empty text, which cannot place the
    // model's offsets.
    auto has_text = [&](const Document& document) { return texts_->count(document.uri) != 0; };
    std::vector<RelatedInformation> out;
    switch (kind) {
        case DiagnosticKind::BrokenLink: {
            auto target = diagnostics::broken_link_target(message);
            if (!target) break;
            const std::string wanted(*target);
            // The links of the passages of that name, in walking order.
            workspace.for_each_passage_named(name, [&](const Document& document, const Passage& passage,
                                                       std::size_t index) {
                if (!has_text(document)) return;
                for_each_link_to(document, index, wanted, [&](std::size_t l) {
                    const auto& link = passage.links[l];
                    // The lookup above matches by target name alone, so links that are not passage
                    // links are dropped here.
                    if (!handlers::helpers::link_target::is_passage_link(workspace, link)) return;
                    out.push_back({document.uri,
                                   lines(document.uri).range(passage.base_offset + link.span.start,
                                                             passage.base_offset + link.span.end),
                                   "Link to '" + wanted + "'"});
                });
            });
            break;
        }
        case DiagnosticKind::UnreachablePassage: {
            // Takes the single passage `find_passage` returns; if its document has no text, no
            // other passage of that name is tried.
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
            // When no variable name can be read from the message, the filter below lets reads of
            // every variable through.
            auto variable = handlers::helpers::code_actions::extract_variable_name(message, sigils);
            for (const Document& document : workspace.documents()) {
                if (!has_text(document)) continue;
                for (const Passage& passage : document.passages) {
                    for (const auto& op : passage.var_ops) {
                        if (op.is_write || (variable && op.name != *variable)) continue;
                        // The range is empty and marks just the start of the read: base 200 and
                        // span start 15 give 215 to 215.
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
