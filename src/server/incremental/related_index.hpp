#pragma once
// The related locations of published diagnostics, found when a list is
// built: the links into a missing passage through the graph's edges into its
// node, definitions through the workspace's name index. Only the texts' line
// indexes are kept between publications (dropped when a text changes), and
// the few link targets written with surrounding white space, which the graph
// files under a name of their own.
#include <map>
#include <memory>
#include <optional>
#include <set>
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
    // Some passages of the document gave way to others, which held and hold
    // these link targets written with white space around them.
    void document_spliced(const std::string& uri, const std::vector<std::string>& padded_before,
                          const std::vector<std::string>& padded_after);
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
    void index_padded_targets(const std::string& uri);
    void forget_padded_targets(const std::string& uri);
    // The links of a passage whose target trims to `wanted`, in order.
    template <typename F>
    void for_each_link_to(const tolm_core::document::Document& document, std::size_t index, std::string_view wanted,
                          F&& f);

    const tolm_core::workspace::Workspace* workspace_ = nullptr;
    const diagnostics::OpenDocumentsMap* texts_ = nullptr;
    const KeptLines* kept_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<LineIndex>> lines_;
    // Link targets with white space at an end, by their trimmed text, and
    // which documents write them.
    std::map<std::string, std::map<std::string, std::size_t>, std::less<>> padded_targets_;
    std::map<std::string, std::vector<std::string>, std::less<>> padded_by_document_;
    // For passages with many links, their links by trimmed target; kept for
    // one binding, so that a passage of thousands of broken links is not
    // scanned once per link.
    std::map<std::pair<const tolm_core::document::Document*, std::size_t>,
             std::unordered_map<std::string_view, std::vector<std::size_t>>>
        links_by_target_;
};

}  // namespace tolm_server::incremental
