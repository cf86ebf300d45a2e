#pragma once
// The related locations of published diagnostics, kept per document with
// their ranges already converted, so that building them costs the locations
// found rather than a walk of the workspace. A document's entries are read
// again when it changes; the keys whose locations moved tell the publisher
// which other documents' lists need building again.
#include <map>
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
using handlers::helpers::position::Range;

// The keys whose locations changed in an update.
struct RelatedKeys {
    std::set<std::string> link_targets;  // trimmed link targets
    std::set<std::string> passage_names;
    bool reads = false;  // any variable read moved, came or went
};

class RelatedIndex : public diagnostics::RelatedSource {
public:
    // Reads the document's links and definitions again (nothing is kept for
    // a document without a text or without a stored document) and adds the
    // keys whose locations changed to `changed`.
    void update(const tolm_core::workspace::Workspace& workspace, const std::string& uri, const std::string* text,
                RelatedKeys& changed);
    void clear();

    // Valid for the workspace and texts of the last updates.
    void bind(const tolm_core::workspace::Workspace& workspace, const diagnostics::OpenDocumentsMap& texts) {
        workspace_ = &workspace;
        texts_ = &texts;
    }
    std::optional<std::vector<diagnostics::RelatedInformation>> build(diagnostics::DiagnosticKind kind,
                                                                      std::string_view name, std::string_view message,
                                                                      const std::vector<char>& sigils) override;

private:
    struct Entries {
        std::vector<std::pair<std::string, Range>> links;  // trimmed target, link range
        std::vector<std::pair<std::string, Range>> definitions;  // one per passage
        std::size_t reads = 0;                             // a digest of the reads' places
    };

    std::map<std::string, Entries, std::less<>> documents_;
    // Documents holding links to each trimmed target.
    std::unordered_map<std::string, std::set<std::string, std::less<>>> by_target_;
    const tolm_core::workspace::Workspace* workspace_ = nullptr;
    const diagnostics::OpenDocumentsMap* texts_ = nullptr;
};

}  // namespace tolm_server::incremental
