#pragma once
// Every recorded read and write of every variable name in the workspace,
// gathered so that per-name questions need no walk over all passages. The
// index owns what it holds and can follow one document's change at a time,
// so the model updates keep it current between edits.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/workspace/workspace.hpp"

namespace tolm_server::handlers::helpers::variable_uses {

// The passages that write a name, each once, in the order of their first
// write (documents as the workspace orders them, passages and operations in
// file order), with the number of its writes and of its reads. The names
// view the index and live as long as it does.
struct VariableUseSummary {
    std::vector<std::string_view> writers;
    std::size_t writes = 0;
    std::size_t reads = 0;
    bool operator==(const VariableUseSummary&) const = default;
};

class VariableUseIndex {
public:
    static VariableUseIndex build(const tolm_core::workspace::Workspace& workspace);

    // Replaces what the document stored under `uri` gave with what
    // `document` gives (none: the document is gone).
    void update_document(const std::string& uri, const tolm_core::document::Document* document);
    // Follows the replacement of the passages `before`, which started at
    // index `first` of the document stored under `uri`, by `after`: costs
    // the operations of both and, when the number of passages changes, the
    // uses of the document.
    void update_passages(const std::string& uri, std::size_t first,
                         std::span<const tolm_core::passage::Passage> before,
                         std::span<const tolm_core::passage::Passage> after);

    // The uses of operations named exactly `name`; with `passage`, only those
    // in passages of that name.
    VariableUseSummary summary(std::string_view name, std::optional<std::string_view> passage = std::nullopt) const;

private:
    struct Use {
        std::uint32_t passage = 0;  // index of the passage in its document
        bool is_write = false;
    };
    struct DocumentUses {
        // The names of every passage of the document, in file order.
        std::vector<std::string> passages;
        // Uses in passage order, each passage's in operation order.
        std::map<std::string, std::vector<Use>, std::less<>> by_name;
    };
    std::map<std::string, DocumentUses, std::less<>> documents_;
    // The documents using each name, in walking order.
    std::unordered_map<std::string, std::set<std::string, std::less<>>> documents_by_name_;
};

}  // namespace tolm_server::handlers::helpers::variable_uses
