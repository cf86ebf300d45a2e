#include "server/handlers/code_actions.hpp"

#include <optional>
#include <string>
#include <unordered_set>

#include "server/handlers/helpers/code_actions.hpp"

namespace tolm_server::handlers::code_actions {

namespace fixes = helpers::code_actions;

namespace {

json action(std::string title, const char* kind, const json& diagnostic) {
    return json{{"title", std::move(title)}, {"kind", kind}, {"diagnostics", json::array({diagnostic})}};
}

json quick_fix(std::string title, const json& diagnostic, const fixes::WorkspaceEdit& edit, bool preferred) {
    json out = action(std::move(title), "quickfix", diagnostic);
    out["edit"] = helpers::text_edit::to_json(edit);
    if (preferred) out["isPreferred"] = true;
    return out;
}

std::string in_quotes(std::string_view name) { return "'" + std::string(name) + "'"; }

}  // namespace

json code_action(state::StateLock& inner, const json& params) {
    if (!params.is_object()) return nullptr;
    auto context = params.find("context");
    if (context == params.end() || !context->is_object()) return nullptr;
    auto diagnostics = context->find("diagnostics");
    if (diagnostics == context->end() || !diagnostics->is_array() || diagnostics->empty()) return nullptr;

    auto guard = inner.read();
    const state::ServerStateInner& state = *guard;
    const auto* plugin = state.format_registry.get(state.workspace.resolve_format());
    const std::string startup = fixes::startup_passage_name(plugin);
    const std::vector<char> sigils = fixes::variable_sigil_chars(plugin);
    std::optional<std::unordered_set<std::string>> unreachable;  // computed on first need

    json actions = json::array();
    for (const json& diagnostic : *diagnostics) {
        if (!diagnostic.is_object()) continue;
        auto code_it = diagnostic.find("code");
        if (code_it == diagnostic.end() || !code_it->is_string()) continue;
        const std::string& code = code_it->get_ref<const std::string&>();
        std::string message;
        if (auto m = diagnostic.find("message"); m != diagnostic.end() && m->is_string()) message = *m;

        if (code == "BrokenLink") {
            auto name = fixes::passage_from_server_message(message);
            if (!name) name = fixes::extract_quoted_name(message);
            if (!name) continue;
            actions.push_back(quick_fix("Create passage " + in_quotes(*name), diagnostic,
                                        fixes::create_passage_edit(state, *name), true));
        } else if (code == "EmptyPassage") {
            auto name = fixes::passage_from_server_message(message);
            if (!name) name = fixes::extract_passage_from_diag(message);
            if (!name) continue;
            actions.push_back(quick_fix("Add content template to " + in_quotes(*name), diagnostic,
                                        fixes::add_content_template_edit(state, *name), false));
        } else if (code == "UnreachablePassage") {
            auto target = fixes::passage_from_server_message(message);
            if (!target) target = fixes::extract_passage_from_diag(message);
            if (!target) continue;
            if (!unreachable) unreachable = fixes::unreachable_passages(state);
            auto source = fixes::find_nearest_reachable_passage(state, *target, *unreachable);
            if (!source) continue;
            actions.push_back(quick_fix("Add link from " + in_quotes(*source) + " to " + in_quotes(*target), diagnostic,
                                        fixes::add_link_edit(state, *source, *target), false));
        } else if (code == "DuplicatePassageName") {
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
    if (actions.empty()) return nullptr;
    return actions;
}

}  // namespace tolm_server::handlers::code_actions

namespace tolm_server::state {

json ServerState::code_action(const json& params) {
    if (shutting_down.load()) return nullptr;
    return handlers::code_actions::code_action(*inner, params);
}

}  // namespace tolm_server::state
