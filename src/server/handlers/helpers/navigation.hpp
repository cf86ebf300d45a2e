#pragma once
// Where names occur in the story model, for the navigation features:
// passage headers and the links that name them, macro invocations and
// function tokens, indexed by name once per state generation so that a
// request reads only the occurrences of its own name.
//
// Every list is in walking order: documents in URI order, passages in file
// order, and within a passage its header before its links (links, macro
// invocations and tokens each in their recorded order). Only documents
// whose text the server holds are indexed. The index points into the state
// it was built from; it is valid while the read side of the state lock that
// reached it is held and the generation it was built for is current.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/document.hpp"
#include "core/graph/passage_graph.hpp"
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

// A `function` semantic token, in absolute offsets of its document's text.
struct TokenSite {
    const Document* document = nullptr;
    ByteRange bytes;
    std::string_view text;
};

class NavigationIndex {
public:
    explicit NavigationIndex(const state::ServerStateInner& state);

    // Headers of passages named `name` and links whose trimmed target is `name`.
    std::span<const PassageSite> passage_sites(std::string_view name) const;
    // Invocations of the macro `name`.
    std::span<const InvocationSite> invocation_sites(std::string_view name) const;
    // Function tokens that cover exactly the text `name`.
    std::span<const TokenSite> function_token_sites(std::string_view name) const;

private:
    template <typename T>
    using ByName = std::unordered_map<std::string_view, std::vector<T>, tolm_core::graph::StringHash, std::equal_to<>>;
    ByName<PassageSite> passages_;
    ByName<InvocationSite> invocations_;
    ByName<TokenSite> function_tokens_;
};

// The index of the state's current generation, built on first use.
std::shared_ptr<const NavigationIndex> navigation_index(const state::ServerStateInner& state,
                                                       std::uint64_t generation);

// Line indexes of the documents one request converts positions in, each
// built on first use.
class LineIndexes {
public:
    const position::LineIndex& of(std::string_view text);

private:
    std::unordered_map<const char*, position::LineIndex> indexes_;
};

// --- absolute byte ranges of model records ---
ByteRange link_bytes(const Passage& passage, const Link& link);
ByteRange invocation_name_bytes(const Passage& passage, const MacroInvocation& invocation);
// The passage's name span when recorded, else its whole header line.
ByteRange header_name_or_line_bytes(std::string_view text, const Passage& passage);
// Where the link writes `target` (its trimmed target): the recorded target
// span when the text there reads `target`, else the last place inside the
// link's text that does; none when the link's text does not hold it.
std::optional<ByteRange> link_target_bytes(std::string_view text, const Passage& passage, const Link& link,
                                           std::string_view target);

// The ranges of the links of `caller` whose trimmed target is `target`, in
// order, converted against the text of the caller's document.
std::vector<position::Range> find_link_ranges_for_target(const position::LineIndex& lines, const Passage& caller,
                                                         std::string_view target);

}  // namespace tolm_server::handlers::helpers::navigation
