/*
 * Builds look-up tables of where a passage, a macro or a linked string literal is named, and turns
 * positions and records into names and byte ranges. The build functions walk the documents, add
 * one site per occurrence and then call `finish`, without which a look-up finds nothing, since it
 * reads only the sorted keys made there. Requests reach them through the three getters, which hand
 * a builder and the generation to `state.derived`. Record spans count from their passage's
 * `base_offset`, so it is added wherever offsets in the document are needed.
 */
#include "server/handlers/helpers/navigation.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/js/node.hpp"
#include "core/script_file.hpp"
#include "core/text.hpp"
#include "server/handlers/helpers/link_target.hpp"

namespace tolm_server::handlers::helpers::navigation {

namespace {

// Calls `visit(document, text)` for every document whose text is held, in
// walking order.
template <typename Visit>
void for_each_held_document(const state::ServerStateInner& state, Visit visit) {
    for (const Document& document : state.workspace.documents()) {
        auto cached = state.open_documents.find(document.uri);
        if (cached != state.open_documents.end()) visit(document, std::string_view(cached->second));
    }
}

PassageIndex build_passage_index(const state::ServerStateInner& state) {
    PassageIndex index;
    for_each_held_document(state, [&](const Document& document, std::string_view text) {
        // Passages of script files give neither header nor link sites. The invocation index has no
        // such test, so macros recorded in script files are found there.
        if (tolm_core::is_script_file(document.uri)) return;
        for (const Passage& passage : document.passages) {
            // The null link marks the site as the header. It goes in before the links because
            // equal names come back in the order they were added.
            index.add(passage.name, {&document, &passage, nullptr, text});
            for (const Link& link : passage.links) {
                if (!link_target::is_passage_link(state.workspace, link)) continue;
                index.add(state.workspace.link_target_name(link.target), {&document, &passage, &link, text});
            }
        }
    });
    // Sorting by (hash, site index) keeps sites of one name in the order of the `add` calls; no
    // `add` may follow, as its site would have no key.
    index.finish();
    return index;
}

InvocationIndex build_invocation_index(const state::ServerStateInner& state) {
    InvocationIndex index;
    for_each_held_document(state, [&](const Document& document, std::string_view text) {
        for (const Passage& passage : document.passages) {
            for (const MacroInvocation& invocation : passage.macro_invocations) {
                index.add(invocation.name, {&document, &passage, &invocation, text});
            }
        }
    });
    index.finish();
    return index;
}

LiteralIndex build_literal_index(const state::ServerStateInner& state) {
    LiteralIndex index;
    const auto* plugin = state.format_registry.get(state.workspace.resolve_format());
    const auto& given = state.var_strings.merged;
    // Without a plugin or any known variable text no link can lead through a variable, so the
    // finished index is empty.
    if (!plugin || given.empty()) {
        index.finish();
        return index;
    }
    // The variables some link of the story leads through, as the dynamic
    // links were resolved.
    const auto has_texts = [&given](std::string_view variable) { return given.contains(std::string(variable)); };
    // The set holds views, so the names `link_variables` yields must live in storage that outlasts
    // the loop below, not in the container it returns.
    std::unordered_set<std::string_view> linked;
    // Goes over all documents, held or not: a link in a document without held text still makes its
    // variable count, while the literals themselves come from held text only.
    for (const Document& document : state.workspace.documents()) {
        for (const Passage& passage : document.passages) {
            for (std::string_view variable : plugin->link_variables(passage, has_texts)) linked.insert(variable);
        }
    }
    for_each_held_document(state, [&](const Document& document, std::string_view text) {
        for (const Passage& passage : document.passages) {
            for (const auto& assignment : passage.text_assignments) {
                // A literal needs at least its two quotes; the length test also keeps `front` and
                // `back` below from reading an empty view.
                if (assignment.span.length() < 2 || !linked.contains(assignment.variable.view())) continue;
                const ByteRange bytes{passage.base_offset + assignment.span.start,
                                      passage.base_offset + assignment.span.end};
                // A span reaching past the held text is dropped here, since `substr` would clip it
                // or, with the start past the end too, throw.
                if (bytes.end > text.size()) continue;
                const std::string_view written = text.substr(bytes.start, bytes.length());
                const char quote = written.front();
                // `LiteralSite::quote` and `content` rely on a matching quote at both ends.
                // Decoding must also give back the recorded value: `"Hall"` passes for a recorded
                // Hall, but not once the text there reads `"Hill"`.
                if ((quote != '"' && quote != '\'') || written.back() != quote ||
                    tolm_core::js::decode_string_literal(written) != assignment.text.view()) {
                    continue;
                }
                index.add(assignment.text.view(), {&document, &passage, bytes, text});
            }
        }
    });
    index.finish();
    return index;
}

}  // namespace

std::shared_ptr<const LiteralIndex> literal_index(const state::ServerStateInner& state, std::uint64_t generation) {
    return state.derived.get<LiteralIndex>(generation, [&state] { return build_literal_index(state); });
}

std::shared_ptr<const PassageIndex> passage_index(const state::ServerStateInner& state, std::uint64_t generation) {
    return state.derived.get<PassageIndex>(generation, [&state] { return build_passage_index(state); });
}

std::shared_ptr<const InvocationIndex> invocation_index(const state::ServerStateInner& state,
                                                        std::uint64_t generation) {
    return state.derived.get<InvocationIndex>(generation, [&state] { return build_invocation_index(state); });
}

const position::LineIndex& LineIndexes::of(std::string_view text) {
    // The key is the address of the text, not its content, so a text must stay unchanged in place
    // while this object is in use. A different length at the same address rebuilds the entry.
    // References to other entries survive, as an unordered_map does not move its elements.
    auto it = indexes_.find(text.data());
    if (it == indexes_.end() || it->second.text().size() != text.size()) {
        it = indexes_.insert_or_assign(text.data(), position::LineIndex(text)).first;
    }
    return it->second;
}

std::optional<std::string> passage_named_at(const state::ServerStateInner& state, std::string_view uri,
                                            std::string_view text, std::uint32_t line, std::uint32_t character) {
    if (auto name = position::find_passage_at_position_span_based(text, state.workspace, uri, line, character)) {
        return name;
    }
    return position::find_link_target_at_position_span_based(text, state.workspace, uri, line, character);
}

ByteRange invocation_name_bytes(const Passage& passage, const MacroInvocation& invocation) {
    // With a `base_offset` of 40 and a name span of 2 to 8 the result is 42 to 48.
    return {passage.base_offset + invocation.name_span.start, passage.base_offset + invocation.name_span.end};
}

ByteRange header_name_or_line_bytes(std::string_view text, const Passage& passage) {
    if (passage.name_span) {
        return {passage.base_offset + passage.name_span->start, passage.base_offset + passage.name_span->end};
    }
    return position::passage_header_bytes(text, passage);
}

std::vector<position::Range> find_link_ranges_for_target(const tolm_core::workspace::Workspace& workspace,
                                                         const position::LineIndex& lines, const Passage& caller,
                                                         std::string_view target) {
    std::vector<position::Range> ranges;
    for (const Link& link : caller.links) {
        // Compares the name the link leads to, not the target as written, so `target` must be such
        // a name too.
        if (workspace.link_target_name(link.target) != target) continue;
        const ByteRange bytes = link_target::link_bytes(caller, link);
        ranges.push_back(lines.range(bytes.start, bytes.end));
    }
    return ranges;
}

}  // namespace tolm_server::handlers::helpers::navigation
