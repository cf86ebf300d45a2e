/*
 * Turns the diagnostics a client sends back with its request into protocol code actions. Under one
 * read lock, code_action picks a branch by the diagnostic's code, recovers a passage or variable
 * name from the message text, and has the shared helpers build the workspace edit. A second pass
 * then reads the request's own range and offers to create the missing passages linked there. The
 * two passes share a set of passage names, so the second does not repeat what the first has
 * offered. ServerState::code_action is the way in and answers null once shutdown has begun.
 */
#include "server/handlers/code_actions.hpp"

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/passage_name.hpp"
#include "formats/header.hpp"
#include "formats/plugin/link_readback.hpp"
#include "server/handlers/helpers/code_actions.hpp"
#include "server/handlers/helpers/feature_frame.hpp"
#include "server/handlers/helpers/feature_params.hpp"
#include "server/handlers/helpers/position.hpp"

namespace tolm_server::handlers::code_actions {

namespace fixes = helpers::code_actions;

namespace {

// json::array is spelled out so that the one diagnostic goes out as a list, the form the protocol
// wants. The client uses it to tie the action to the problem it answers.
json action(std::string title, const char* kind, const json& diagnostic) {
    return json{{"title", std::move(title)}, {"kind", kind}, {"diagnostics", json::array({diagnostic})}};
}

// isPreferred is written only when true; an absent field already means "not preferred" to the
// client.
json quick_fix(std::string title, const json& diagnostic, const fixes::WorkspaceEdit& edit, bool preferred) {
    json out = action(std::move(title), "quickfix", diagnostic);
    out["edit"] = helpers::text_edit::to_json(edit);
    if (preferred) out["isPreferred"] = true;
    return out;
}

std::string in_quotes(std::string_view name) { return "'" + std::string(name) + "'"; }

// The missing passages that links touched by the request's range name.
std::vector<std::string> touched_missing_targets(const state::ServerStateInner& state, const json& params) {
    // A missing or malformed part of the request gives an empty list instead of an error, so the
    // actions built from the diagnostics still go out.
    auto key = helpers::feature_params::text_document_key(params);
    auto range = params.find("range");
    if (!key || range == params.end() || !range->is_object()) return {};
    auto start = range->find("start");
    auto end = range->find("end");
    if (start == range->end() || end == range->end()) return {};
    auto from = helpers::feature_params::position_value(*start);
    auto to = helpers::feature_params::position_value(*end);
    const auto cached = helpers::feature_frame::cached_document(state, *key);
    if (!from || !to || !cached) return {};
    // The protocol gives lines and characters while the link lookup takes byte offsets, so both
    // ends are converted against the same cached text.
    std::size_t a = helpers::position::position_to_byte_offset(cached->text, from->line, from->character);
    std::size_t b = helpers::position::position_to_byte_offset(cached->text, to->line, to->character);
    // A range sent backwards is put in order: offsets 40 and 12 become 12 and 40. A bare cursor
    // keeps both ends equal.
    if (a > b) std::swap(a, b);
    return fixes::missing_link_targets_touching(state, *key, a, b);
}

// The document of the request and the line the diagnostic starts on.
std::optional<fixes::FindingPlace> finding_place(const json& params, const json& diagnostic) {
    // The place is optional for the caller: without a key or a readable start position the
    // template fix is still offered, and the helper gets nullopt in its stead.
    auto key = helpers::feature_params::text_document_key(params);
    auto range = diagnostic.find("range");
    if (!key || range == diagnostic.end() || !range->is_object()) return std::nullopt;
    auto start = range->find("start");
    if (start == range->end()) return std::nullopt;
    auto position = helpers::feature_params::position_value(*start);
    if (!position) return std::nullopt;
    return fixes::FindingPlace{std::move(*key), position->line};
}

}  // namespace

json code_action(state::StateLock& inner, const json& params) {
    if (!params.is_object()) return nullptr;
    // A request without a usable diagnostics list points at this empty array, so the first loop
    // does nothing and the range pass at the end still runs. Being static, it outlives the
    // pointer.
    static const json kNone = json::array();
    const json* diagnostics = &kNone;
    if (auto context = params.find("context"); context != params.end() && context->is_object()) {
        if (auto list = context->find("diagnostics"); list != context->end() && list->is_array()) diagnostics = &*list;
    }

    // The guard is held until the return, because the plugin pointer and the helpers below read
    // the state it protects.
    auto guard = inner.read();
    const state::ServerStateInner& state = *guard;
    const auto* plugin = state.format_registry.get(state.workspace.resolve_format());
    const std::string startup = fixes::startup_passage_name(plugin);
    const std::vector<char> sigils = fixes::variable_sigil_chars(plugin);
    std::optional<std::unordered_set<std::string>> unreachable;  // computed on first need

    json actions = json::array();
    std::unordered_set<std::string> created;  // passages a broken-link action creates
    for (const json& diagnostic : *diagnostics) {
        if (!diagnostic.is_object()) continue;
        auto code_it = diagnostic.find("code");
        // The protocol also allows numeric codes; the branches below compare strings, so a
        // diagnostic with a number or no code is skipped.
        if (code_it == diagnostic.end() || !code_it->is_string()) continue;
        const std::string& code = code_it->get_ref<const std::string&>();
        std::string message;
        if (auto m = diagnostic.find("message"); m != diagnostic.end() && m->is_string()) message = *m;

        if (code == "BrokenLink") {
            auto name = fixes::passage_from_server_message(message);
            if (!name) name = fixes::extract_quoted_name(message);
            // A name no header can hold (a link that runs over lines) gets
            // no passage: the one created would have another name. Nor does
            // one the passage would be flagged for ("End|", " Lead").
            if (!name || !fixes::can_create_passage(state, *name)) continue;
            // Recorded for the range pass below, which skips names already in the set. The result
            // of the insert is not tested here, so two diagnostics naming one passage each get
            // their own action.
            created.insert(*name);
            actions.push_back(quick_fix("Create passage " + in_quotes(*name), diagnostic,
                                        fixes::create_passage_edit(state, *name), true));
        } else if (code == "EmptyPassage") {
            auto name = fixes::passage_from_server_message(message);
            if (!name) name = fixes::extract_passage_from_diag(message);
            if (!name) continue;
            actions.push_back(quick_fix("Add content template to " + in_quotes(*name), diagnostic,
                                        fixes::add_content_template_edit(state, *name, finding_place(params, diagnostic)),
                                        false));
        } else if (code == "UnreachablePassage") {
            auto target = fixes::passage_from_server_message(message);
            if (!target) target = fixes::extract_passage_from_diag(message);
            // No link written as "[[name]]" would lead to such a name.
            constexpr tolm_formats::plugin::WrittenLink kSimple[] = {tolm_formats::plugin::WrittenLink::Simple};
            // The name must pass the general rule for linkable names and, when the format has a
            // plugin, must also be readable from a simple link. Without a plugin the first test
            // decides alone.
            if (!target || tolm_core::passage_name::why_unlinkable(*target) ||
                (plugin && tolm_formats::plugin::why_link_unreadable(*plugin, *target, kSimple))) {
                continue;
            }
            // Computed for the first diagnostic that needs it and reused for the later ones; a
            // request without such a diagnostic does not pay for it.
            if (!unreachable) unreachable = fixes::unreachable_passages(state);
            // The new link has to start in a passage the reader can get to, or the target would
            // stay unreachable; with no such source there is no action.
            auto source = fixes::find_nearest_reachable_passage(state, *target, *unreachable);
            if (!source) continue;
            actions.push_back(quick_fix("Add link from " + in_quotes(*source) + " to " + in_quotes(*target), diagnostic,
                                        fixes::add_link_edit(state, *source, *target), false));
        } else if (code == "DuplicatePassageName") {
            // This action carries a command and no edit, since the new name has to come from the
            // user: the command starts the editor's own rename.
            json rename = action("Rename passage", "refactor.rename", diagnostic);
            rename["command"] = json{{"title", "Rename passage"}, {"command", "editor.action.rename"}};
            actions.push_back(std::move(rename));
        } else if (code == "UninitializedVariable") {
            auto variable = fixes::extract_variable_name(message, sigils);
            if (!variable) continue;
            actions.push_back(quick_fix("Initialize " + *variable + " in " + startup, diagnostic,
                                        fixes::initialize_var_in_story_init_edit(state, *variable), true));
        }
    }
    for (const auto& name : touched_missing_targets(state, params)) {
        // The order matters: a name that cannot become a passage is dropped before it reaches the
        // set. The insert then tests and records in one step, so two touched links to "Cave" give
        // one action, and none if a diagnostic above already offered it.
        if (!fixes::can_create_passage(state, name) || !created.insert(name).second) continue;
        // Built by hand and not through quick_fix, because this fix comes from the range and has
        // no diagnostic to attach.
        json fix{{"title", "Create passage " + in_quotes(name)}, {"kind", "quickfix"}};
        fix["edit"] = helpers::text_edit::to_json(fixes::create_passage_edit(state, name));
        fix["isPreferred"] = true;
        actions.push_back(std::move(fix));
    }
    if (actions.empty()) return nullptr;
    return actions;
}

}  // namespace tolm_server::handlers::code_actions

namespace tolm_server::state {

json ServerState::code_action(const json& params) {
    // Tested before code_action takes the read lock, so a request that arrives during shutdown
    // does not wait for it.
    if (shutting_down.load()) return nullptr;
    return handlers::code_actions::code_action(*inner, params);
}

}  // namespace tolm_server::state
