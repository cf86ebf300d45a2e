#pragma once
// Where names occur in the story model, for the navigation features:
// passage headers and the links that name them and macro invocations,
// indexed by name once per state generation so that a
// request reads only the occurrences of its own name.
//
// Every list is in walking order: documents in URI order, passages in file
// order, and within a passage its header before its links (links and macro
// invocations each in their recorded order). Only documents
// whose text the server holds are indexed. The index points into the state
// it was built from; it is valid while the read side of the state lock that
// reached it is held and the generation it was built for is current.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/document.hpp"
#include "core/passage.hpp"
#include "core/span.hpp"
#include "server/handlers/helpers/position.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::helpers::navigation {

using tolm_core::ByteRange;
using tolm_core::document::Document;
using tolm_core::passage::Link;
using tolm_core::passage::MacroInvocation;
using tolm_core::passage::Passage;

// A passage's own header (`link` null) or one of its links.
struct PassageSite {
    const Document* document = nullptr;
    const Passage* passage = nullptr;
    const Link* link = nullptr;
    // The cached text of the document.
    std::string_view text;
};

struct InvocationSite {
    const Document* document = nullptr;
    const Passage* passage = nullptr;
    const MacroInvocation* invocation = nullptr;
    std::string_view text;
};

// The sites of one kind, by name. Sites are added in walking order; after
// `finish` a look-up binary-searches the hashes of the names, so building
// allocates no list per name.
template <typename Site>
class NameIndex {
public:
    void add(std::string_view name, const Site& site) {
        names_.push_back(name);
        sites_.push_back(site);
    }
    void finish() {
        keys_.resize(names_.size());
        for (std::size_t i = 0; i < names_.size(); ++i) keys_[i] = {hash(names_[i]), i};
        std::sort(keys_.begin(), keys_.end());
    }
    // The sites of `name`, in walking order.
    std::vector<Site> sites(std::string_view name) const {
        std::vector<Site> out;
        const std::size_t h = hash(name);
        auto it = std::lower_bound(keys_.begin(), keys_.end(), std::pair<std::size_t, std::size_t>{h, 0});
        for (; it != keys_.end() && it->first == h; ++it) {
            if (names_[it->second] == name) out.push_back(sites_[it->second]);
        }
        return out;
    }

private:
    static std::size_t hash(std::string_view name) { return std::hash<std::string_view>{}(name); }
    std::vector<std::string_view> names_;
    std::vector<Site> sites_;
    std::vector<std::pair<std::size_t, std::size_t>> keys_;  // (hash of the name, site index), sorted
};

// A string literal the story gives a variable through which a link leads
// (the format plugin's `link_variables`): the link leads to the passage the
// literal's value names, exactly as written. `bytes` are absolute offsets
// in its document's text, the quotes included.
struct LiteralSite {
    const Document* document = nullptr;
    const Passage* passage = nullptr;
    ByteRange bytes;
    std::string_view text;
    char quote() const { return text[bytes.start]; }
    // The bytes between the quotes.
    ByteRange content() const { return {bytes.start + 1, bytes.end - 1}; }
};

// Headers of passages by their name and links by the name their target
// leads to (`Workspace::link_target_name`; a link that counts only where its
// passage exists, only then).
using PassageIndex = NameIndex<PassageSite>;
// Macro invocations by the macro's name.
using InvocationIndex = NameIndex<InvocationSite>;
// Such literals by their value; only those whose text still reads as that
// value.
using LiteralIndex = NameIndex<LiteralSite>;

// Each index of the state's current generation, built on first use (a
// request builds only the kind it reads).
std::shared_ptr<const PassageIndex> passage_index(const state::ServerStateInner& state, std::uint64_t generation);
std::shared_ptr<const InvocationIndex> invocation_index(const state::ServerStateInner& state,
                                                        std::uint64_t generation);
std::shared_ptr<const LiteralIndex> literal_index(const state::ServerStateInner& state, std::uint64_t generation);

// Line indexes of the documents one request converts positions in, each
// built on first use.
class LineIndexes {
public:
    const position::LineIndex& of(std::string_view text);

private:
    std::unordered_map<const char*, position::LineIndex> indexes_;
};

// The passage named on the header line under the cursor, else the name the
// target of the link under it leads to (which need not exist).
std::optional<std::string> passage_named_at(const state::ServerStateInner& state, std::string_view uri,
                                            std::string_view text, std::uint32_t line, std::uint32_t character);

// --- absolute byte ranges of model records ---
ByteRange invocation_name_bytes(const Passage& passage, const MacroInvocation& invocation);
// The passage's name span when recorded, else its whole header line.
ByteRange header_name_or_line_bytes(std::string_view text, const Passage& passage);

// The ranges of the links of `caller` whose target leads to `target`
// (`Workspace::link_target_name`), in order, converted against the text of
// the caller's document.
std::vector<position::Range> find_link_ranges_for_target(const tolm_core::workspace::Workspace& workspace,
                                                         const position::LineIndex& lines, const Passage& caller,
                                                         std::string_view target);

}  // namespace tolm_server::handlers::helpers::navigation
