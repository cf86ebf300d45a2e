/*
 * Brings the stored token types of macro calls in line with the custom macro definitions held now.
 * The work has two halves: plan reads the state and collects one fix per file that needs it, and
 * apply writes those fixes and then records the definitions and format they were based on. Planner
 * decides for a single file, either flipping single tokens or asking for a parse. A fix refers to
 * tokens by index, so a plan must be applied under the same write guard it was made under, before
 * the token groups change.
 */
#include "server/handlers/helpers/custom_macro_tokens.hpp"

#include <algorithm>
#include <unordered_map>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "server/handlers/helpers/model_update.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/incremental/publisher.hpp"
#include "server/logging.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::helpers::custom_macro_tokens {

namespace {

constexpr std::string_view kTarget = "tolm_server::handlers::helpers::custom_macro_tokens";

using tolm_core::passage::StoryFormat;
using tolm_formats::plugin::PassageTokenGroup;
using tolm_formats::plugin::SemanticTokenType;
using NameSet = std::unordered_set<std::string>;

// What one file needs: a parse, or new types for some tokens.
struct Flip {
    // Index into the file's token groups, and below it the index into that group's tokens; both
    // are good only while the stored groups stay as they were when planned.
    std::size_t group = 0;
    std::size_t token = 0;
    SemanticTokenType type = SemanticTokenType::Macro;
};
struct Fix {
    std::string uri;
    // When set, flips is left empty and the whole file is parsed again instead.
    bool reparse = false;
    std::vector<Flip> flips;
};

using Definitions = std::vector<std::pair<std::string, std::string>>;

struct Plan {
    // Nothing to look at: the workspace is being indexed.
    bool idle = false;
    StoryFormat format = StoryFormat::Core;
    // Sorted by name, then URI. The binary searches in Planner, the symmetric difference in plan
    // and the comparison with the tracker all depend on that order.
    Definitions definitions;  // in order
    std::vector<Fix> fixes;
};

// Keeps references only, so the state and the sorted definitions must outlive it and stay
// unchanged while files are checked.
class Planner {
public:
    Planner(const state::ServerStateInner& inner, const Definitions& definitions)
        : inner_(inner), definitions_(definitions) {}

    // The fix of one file, looking at the calls of `only` (all calls without).
    std::optional<Fix> check(const std::string& uri, const std::vector<PassageTokenGroup>& groups,
                             const NameSet* only) {
        // Script files, documents of another format and files whose text is not held are left
        // alone, since without the text a token cannot be read back as a name.
        if (parsing::is_script_file(std::string_view(uri))) return std::nullopt;
        const auto* document = inner_.workspace.get_document(uri);
        if (!document || document->format != StoryFormat::SugarCube) return std::nullopt;
        auto held = inner_.open_documents.find(uri);
        if (held == inner_.open_documents.end()) return std::nullopt;
        const std::string_view text = held->second;
        // A plain substring search: it can let through a file that has the name only in prose,
        // which then yields no flips, but it cannot miss a call.
        if (only && !mentions_any(text, *only)) return std::nullopt;
        Fix fix;
        fix.uri = uri;
        // Calls of macros the file defines itself, by name: where they are
        // and the passage they are in.
        struct OwnCall {
            std::size_t group = 0;
            std::size_t token = 0;
            std::size_t passage = 0;
        };
        std::unordered_map<std::string, std::vector<OwnCall>> own;
        std::vector<std::size_t> delimiters;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const auto& group = groups[g];
            delimiters.clear();
            for (const auto& token : group.tokens) {
                if (token.token_type == SemanticTokenType::MacroDelimiter) delimiters.push_back(token.start);
            }
            // A name counts as a call only next to a delimiter token, so a group without one has
            // nothing to offer. The sort below is what allows the binary search in
            // follows_call_delimiter.
            if (delimiters.empty()) continue;
            std::sort(delimiters.begin(), delimiters.end());
            for (std::size_t t = 0; t < group.tokens.size(); ++t) {
                const auto& token = group.tokens[t];
                if (token.token_type != SemanticTokenType::Macro && token.token_type != SemanticTokenType::Function) {
                    continue;
                }
                // Token starts count from the group's base offset. With a base of 100 and a start
                // of 12 the name is read at 112 of the file's text.
                const std::size_t at = group.base_offset + token.start;
                // A token that would reach past the end of the text is passed over, which also
                // keeps substr within its range.
                if (at + token.length > text.size()) continue;
                if (!follows_call_delimiter(text, group.base_offset, at, delimiters)) continue;
                std::string name(text.substr(at, token.length));
                if (only && !only->count(name)) continue;
                // The exact pair of name and this file means that the file defines the macro
                // itself. Such a call depends on where it stands, so it is set aside with its
                // passage and settled after the loop.
                if (std::binary_search(definitions_.begin(), definitions_.end(), std::make_pair(name, uri))) {
                    const auto passage = passage_at(*document, group.base_offset);
                    if (!passage) return reparse(uri);
                    own[std::move(name)].push_back(OwnCall{g, t, *passage});
                    continue;
                }
                // For a macro not defined in this file, one definition anywhere makes the call a
                // Function token; with none left it goes back to Macro.
                const auto wanted = defined(name) ? SemanticTokenType::Function : SemanticTokenType::Macro;
                if (wanted != token.token_type) fix.flips.push_back(Flip{g, t, wanted});
            }
        }
        // The file's own definitions count from the passage on where its
        // parse registers them.
        const auto* plugin = inner_.format_registry.get(document->format);
        for (const auto& [name, calls] : own) {
            std::vector<std::size_t> passages;
            passages.reserve(calls.size());
            for (const auto& call : calls) passages.push_back(call.passage);
            // The answers are expected one per call, in the order of the passages given. No
            // plugin, no answer or a different count means the calls cannot be matched up, and the
            // file is parsed again.
            const auto seen = plugin ? plugin->custom_macro_seen_in(*document, name, passages) : std::nullopt;
            if (!seen || seen->size() != calls.size()) return reparse(uri);
            for (std::size_t i = 0; i < calls.size(); ++i) {
                const auto wanted = (*seen)[i] ? SemanticTokenType::Function : SemanticTokenType::Macro;
                if (wanted != groups[calls[i].group].tokens[calls[i].token].token_type) {
                    fix.flips.push_back(Flip{calls[i].group, calls[i].token, wanted});
                }
            }
        }
        if (fix.flips.empty()) return std::nullopt;
        return fix;
    }

private:
    static Fix reparse(const std::string& uri) {
        Fix fix;
        fix.uri = uri;
        fix.reparse = true;
        return fix;
    }

    // The index of the document's passage whose header starts at `base`.
    static std::optional<std::size_t> passage_at(const tolm_core::document::Document& document, std::size_t base) {
        const auto& passages = document.passages;
        // The search relies on the passages being in ascending order of base offset. An offset
        // between two passages finds the later one and is refused by the equality test.
        auto it = std::lower_bound(passages.begin(), passages.end(), base,
                                   [](const auto& p, std::size_t at) { return p.base_offset < at; });
        if (it == passages.end() || it->base_offset != base) return std::nullopt;
        return static_cast<std::size_t>(it - passages.begin());
    }

    // Whether the text mentions one of the names (a quick look before the tokens).
    static bool mentions_any(std::string_view text, const NameSet& names) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& name) { return text.find(name) != std::string_view::npos; });
    }

    // Whether the name at `at` is that of a macro call or closing tag: "<<"
    // or "<</" (with spaces before the name), marked as a macro delimiter.
    static bool follows_call_delimiter(std::string_view text, std::size_t base, std::size_t at,
                                       const std::vector<std::size_t>& delimiters) {
        // Steps back over spaces, but not before the group's start. For "<<  gold" at base 0 the
        // name is at 4, the step back ends at 2, and the delimiter must be marked at 0.
        std::size_t before = at;
        while (before > base && text[before - 1] == ' ') --before;
        std::size_t opening = std::string_view::npos;
        if (before >= base + 3 && text.substr(before - 3, 3) == "<</") {
            opening = before - 3;
        } else if (before >= base + 2 && text.substr(before - 2, 2) == "<<") {
            opening = before - 2;
        }
        if (opening == std::string_view::npos) return false;
        // Delimiters are stored relative to the group, so the base is taken off again. Text that
        // only looks like a call but has no marked delimiter is refused here.
        return std::binary_search(delimiters.begin(), delimiters.end(), opening - base);
    }

    bool defined(const std::string& name) const {
        // Comparing by name alone fits the order of the pairs, and lands on the first definition
        // of the name whichever file holds it.
        auto at = std::lower_bound(definitions_.begin(), definitions_.end(), name,
                                   [](const auto& definition, const std::string& n) { return definition.first < n; });
        return at != definitions_.end() && at->first == name;
    }

    const state::ServerStateInner& inner_;
    const Definitions& definitions_;
};

// The documents of the write sections the diagnostics publisher has not seen yet.
NameSet unpublished_documents(const state::ServerStateInner& inner) {
    NameSet out;
    // Without a publisher the mark is 0, so each recorded change of a later generation counts as
    // unpublished.
    const std::uint64_t seen = inner.publisher ? inner.publisher->seen_generation() : 0;
    for (const auto& record : inner.changes.records()) {
        if (record.generation <= seen) continue;
        out.insert(record.documents.begin(), record.documents.end());
    }
    return out;
}

Plan plan(const state::ServerStateInner& inner, bool everything) {
    Plan p;
    const auto& ws = inner.workspace;
    if (!ws.indexed) {
        p.idle = true;
        return p;
    }
    p.format = ws.resolve_format();
    const auto* plugin = inner.format_registry.get(p.format);
    // For another format the plan keeps empty definitions. Applying it stores that format in the
    // tracker, and so a later return to SugarCube looks at every file again.
    if (p.format != StoryFormat::SugarCube || !plugin) return p;
    p.definitions = plugin->custom_macro_definitions();
    std::sort(p.definitions.begin(), p.definitions.end());

    const auto& tracker = inner.custom_macro_tokens;
    // Covers the first run too, when the tracker holds no format yet.
    everything = everything || tracker.format != StoryFormat::SugarCube;
    Planner planner(inner, p.definitions);
    const auto add = [&](std::optional<Fix> fix) {
        if (fix) p.fixes.push_back(std::move(*fix));
    };
    if (everything) {
        for (const auto& [uri, groups] : inner.token_groups) add(planner.check(uri, groups, nullptr));
        return p;
    }
    // Names defined in other files than the last time.
    Definitions moved;
    // Takes the pairs found on one side only. If "gold" moves from file A to file B, both pairs
    // differ and the name is marked as changed, because the calls in A and B now follow other
    // rules.
    std::set_symmetric_difference(p.definitions.begin(), p.definitions.end(), tracker.definitions.begin(),
                                  tracker.definitions.end(), std::back_inserter(moved));
    NameSet changed;
    for (auto& definition : moved) changed.insert(std::move(definition.first));
    // Several files parsed one after the other may each have seen other
    // definitions: all their calls are looked at.
    NameSet parsed = unpublished_documents(inner);
    // With a single file there is no second parse that could have seen other definitions, so only
    // changed names matter.
    if (parsed.size() < 2) parsed.clear();
    if (!changed.empty()) {
        for (const auto& [uri, groups] : inner.token_groups) {
            // A file from the unpublished set has all its calls checked; the others only those of
            // the changed names.
            add(planner.check(uri, groups, parsed.count(uri) ? nullptr : &changed));
        }
    } else {
        for (const auto& uri : parsed) {
            if (auto groups = inner.token_groups.find(uri); groups != inner.token_groups.end()) {
                add(planner.check(uri, groups->second, nullptr));
            }
        }
    }
    return p;
}

bool has_work(const state::ServerStateInner& inner, const Plan& p) {
    if (p.idle) return false;
    const auto& tracker = inner.custom_macro_tokens;
    // Also true when no token is wrong but the tracker is out of date, as after adding a macro
    // nobody calls; otherwise the same difference would be found on each run.
    return !p.fixes.empty() || tracker.format != p.format || tracker.definitions != p.definitions;
}

bool apply(state::ServerStateInner& inner, Plan p) {
    for (auto& fix : p.fixes) {
        auto groups = inner.token_groups.find(fix.uri);
        if (groups == inner.token_groups.end()) continue;
        if (!fix.reparse) {
            // The indexes come from check and are used without a bounds test, which holds because
            // nothing replaces the groups between planning and this line.
            for (const auto& flip : fix.flips) groups->second[flip.group].tokens[flip.token].token_type = flip.type;
            continue;
        }
        const auto* document = inner.workspace.get_document(fix.uri);
        auto text = inner.open_documents.find(fix.uri);
        auto uri = tolm_core::uri::Url::parse(fix.uri);
        if (!document || text == inner.open_documents.end() || !uri) continue;
        // The same text gives the registries what they hold already; only
        // the tokens differ.
        auto parsed = parsing::parse_with_format_plugin(inner.format_registry, *uri, text->second, document->format,
                                                        document->version);
        // Of the parse result only the token groups are kept; the document in the workspace stays
        // as it is.
        groups->second = std::move(parsed.second.token_groups);
    }
    if (!p.fixes.empty()) log::debug(kTarget, "Coloured the custom macro calls of {} files again", p.fixes.size());
    inner.custom_macro_tokens.definitions = std::move(p.definitions);
    inner.custom_macro_tokens.format = p.format;
    return !p.fixes.empty();
}

}  // namespace

bool follow(state::ServerStateInner& inner, bool everything) {
    Plan p = plan(inner, everything);
    if (p.idle) return false;
    return apply(inner, std::move(p));
}

bool follow(state::ServerState& server) {
    {
        // The read guard ends with this block, before the write guard is asked for. Holding both
        // would make the writer wait for its own reader.
        auto guard = server.inner->read();
        if (!has_work(*guard, plan(*guard, false))) return false;
    }
    auto guard = server.inner->write();
    // Planned again: the model may have changed in between.
    Plan p = plan(*guard, false);
    // Called ahead of the idle test, so it also happens when the second plan finds nothing to do.
    model::note_unchanged(*guard, guard.generation());
    if (p.idle) return false;
    return apply(*guard, std::move(p));
}

}  // namespace tolm_server::handlers::helpers::custom_macro_tokens
