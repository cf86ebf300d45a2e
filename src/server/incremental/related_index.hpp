#pragma once
// The related locations of published diagnostics, found when a list is
// built: a broken link's own links (those of the passages of its source's
// name), definitions through the workspace's name index. Only the texts'
// line indexes are kept between publications (dropped when a text changes).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/workspace/workspace.hpp"
#include "server/handlers/helpers/diagnostics.hpp"

namespace tolm_server::incremental {

namespace diagnostics = handlers::helpers::diagnostics;
using handlers::helpers::position::LineIndex;

class RelatedIndex : public diagnostics::RelatedSource {
public:
    using KeptLines = std::unordered_map<std::string, LineIndex>;
    // Binds the index to the current model; valid until the model changes.
    // `kept` are line indexes the model keeps current, used for their texts.
    void bind(const tolm_core::workspace::Workspace& workspace, const diagnostics::OpenDocumentsMap& texts,
              const KeptLines* kept = nullptr) {
        workspace_ = &workspace;
        texts_ = &texts;
        kept_ = kept;
        links_by_target_.clear();
    }
    // The document's text or links changed (or it came or went).
    void document_changed(const std::string& uri);
    // Anything may have changed.
    void clear();
    // Forgets the line indexes (rebuilt on demand).
    void drop_lines() { lines_.clear(); }
    void drop_lines(const std::string& uri) { lines_.erase(uri); }

    // The line index of a document's current text (the empty text without one).
    const LineIndex& lines(const std::string& uri);

    std::optional<std::vector<diagnostics::RelatedInformation>> build(diagnostics::DiagnosticKind kind,
                                                                      std::string_view name, std::string_view message,
                                                                      const std::vector<char>& sigils) override;

private:
    // The links of a passage whose target leads to `wanted`
    // (`Workspace::link_target_name`), in order.
    template <typename F>
    void for_each_link_to(const tolm_core::document::Document& document, std::size_t index, std::string_view wanted,
                          F&& f);

    const tolm_core::workspace::Workspace* workspace_ = nullptr;
    const diagnostics::OpenDocumentsMap* texts_ = nullptr;
    const KeptLines* kept_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<LineIndex>> lines_;
    // For passages with many links, their links by the name their target
    // leads to; kept for one binding, so that a passage of thousands of
    // broken links is not scanned once per link.
    std::map<std::pair<const tolm_core::document::Document*, std::size_t>,
             std::unordered_map<std::string_view, std::vector<std::size_t>>>
        links_by_target_;
};

}  // namespace tolm_server::incremental
