// "textDocument/definition", "declaration", "implementation" and
// "typeDefinition".
#include "core/text.hpp"
#include "server/handlers/helpers/feature_frame.hpp"
#include "server/handlers/helpers/feature_params.hpp"
#include "server/handlers/helpers/link_target.hpp"
#include "server/handlers/helpers/navigation.hpp"
#include "server/handlers/navigation.hpp"

namespace tolm_server::handlers::navigation {

namespace position = helpers::position;
namespace feature_params = helpers::feature_params;

namespace {

// The header line of the passage `name` finds, in its own document; the
// start of the file when that document's text is not held.
json passage_location(const state::ServerStateInner& state, std::string_view name) {
    auto found = state.workspace.find_passage(name);
    if (!found) return nullptr;
    const std::string& uri = found->first->uri;
    auto cached = state.open_documents.find(uri);
    const Range range = cached == state.open_documents.end()
                            ? Range{}
                            : position::find_passage_header_range_span_based(cached->second, state.workspace, name);
    return location_json(uri, range);
}

}  // namespace

// Passages and the other kinds part ways here: a passage is looked up in the workspace by name,
// while a macro, function or template goes through its definition record to a site in a text. Each
// step that finds nothing ends in null.
json goto_definition_inner(const state::ServerStateInner& state, std::string_view uri, std::uint32_t line,
                           std::uint32_t character) {
    auto target = resolve_target_at_cursor(state, uri, line, character);
    if (!target) return nullptr;
    // This comes before the branch on the kind, so a passage target also answers null when the
    // registry has no plugin for the resolved format.
    if (!state.format_registry.get(state.workspace.resolve_format())) return nullptr;
    if (target->kind == NavTarget::Kind::Passage) return passage_location(state, target->name);
    auto record = definition_record(state, *target);
    if (!record) return nullptr;
    // With the lenient rule, a record whose passage is not in its recorded file can still lead
    // somewhere: an offset of 40 is then taken as byte 40 of that file. The strict rule would give
    // no site.
    auto site = locate_definition_site(state, *record, SameFileRule::Lenient);
    if (!site) return nullptr;
    return location_json(site->url.as_str(), site->range);
}

json goto_definition(state::StateLock& inner, const json& params) {
    auto key = feature_params::text_document_key(params);
    auto at = feature_params::position(params);
    if (!key || !at) return nullptr;
    // Taken after the parameters are checked, so a malformed request never waits for the lock. The
    // guard must stay alive until the JSON is built, as the lookup works on references into the
    // state.
    auto guard = inner.read();
    return goto_definition_inner(*guard, *key, at->line, at->character);
}

json goto_declaration(state::StateLock& inner, const json& params) { return goto_definition(inner, params); }

// Answers with the links that lead to the passage named under the cursor, one location for each,
// rather than with its header.
json goto_implementation(state::StateLock& inner, const json& params) {
    auto key = feature_params::text_document_key(params);
    auto at = feature_params::position(params);
    if (!key || !at) return nullptr;
    auto guard = inner.read();
    const auto& state = *guard;
    auto cached = state.open_documents.find(*key);
    if (cached == state.open_documents.end()) return nullptr;
    auto name = helpers::navigation::passage_named_at(state, *key, cached->second, at->line, at->character);
    if (!name) return nullptr;

    // The generation comes from the same guard as the state, so both belong to one locked view.
    const auto index = helpers::navigation::passage_index(state, guard.generation());
    json::array_t out;
    helpers::navigation::LineIndexes lines;
    for (const auto& site : index->sites(*name)) {
        // A site without a link is the passage's header. Skipping it keeps the header out of the
        // answer and must come before link_bytes, which is given the dereferenced link.
        if (!site.link) continue;
        const auto bytes = helpers::link_target::link_bytes(*site.passage, *site.link);
        // Byte offsets become line and column against the text of the site's own document, which
        // may differ from one site to the next.
        out.push_back(location_json(site.document->uri, lines.of(site.text).range(bytes.start, bytes.end)));
    }
    return helpers::feature_frame::list_or_null(std::move(out));
}

// The cursor plays no part: the answer is the header of the StoryData passage wherever the request
// was made, or null when the workspace has no such passage.
json goto_type_definition(state::StateLock& inner, const json&) {
    auto guard = inner.read();
    return passage_location(*guard, "StoryData");
}

}  // namespace tolm_server::handlers::navigation

namespace tolm_server::state {

// These members only forward. The handlers take the read lock themselves, so none is taken here.
json ServerState::goto_definition(const json& params) {
    return handlers::navigation::goto_definition(*inner, params);
}
json ServerState::goto_declaration(const json& params) {
    return handlers::navigation::goto_declaration(*inner, params);
}
json ServerState::goto_implementation(const json& params) {
    return handlers::navigation::goto_implementation(*inner, params);
}
json ServerState::goto_type_definition(const json& params) {
    return handlers::navigation::goto_type_definition(*inner, params);
}

}  // namespace tolm_server::state
