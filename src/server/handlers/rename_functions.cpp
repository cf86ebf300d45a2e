/*
 * Decides whether a function rename may go ahead, and words the error when it may not. Checks of
 * the new name come first and answer invalid-params; the search for calls inside strings comes
 * last and answers request-failed. The first reason found is returned, so a bad new name hides any
 * trouble with strings. An empty result means that no check objected.
 */
#include "server/handlers/rename_functions.hpp"

#include <algorithm>

#include "core/js/references.hpp"
#include "formats/plugin/code_names.hpp"

#include "server/handlers/helpers/function_uses.hpp"
#include "server/handlers/navigation.hpp"

namespace tolm_server::handlers::editing {

namespace function_uses = helpers::function_uses;
namespace names_in_code = helpers::names_in_code;

std::optional<jsonrpc::ResponseError> function_rename_refusal(const state::ServerStateInner& state,
                                                              const tolm_formats::plugin::FormatPlugin& plugin,
                                                              const std::string& name,
                                                              const std::optional<std::string>& new_name) {
    const std::string what = "Cannot rename function '" + name + "'" + (new_name ? " to '" + *new_name + "'" : "");
    // A new name equal to the old one skips these checks, so such a request can be refused only
    // for calls in strings.
    if (new_name && *new_name != name) {
        const auto uses = navigation::function_sites(state, name);
        const bool in_markup = std::any_of(uses.begin(), uses.end(), [](const auto& use) { return use.in_markup; });
        const auto* reader = tolm_formats::plugin::code_name_reader(plugin);
        // Without a reader from the format, the plain JavaScript rule for binding names decides,
        // and in_markup then plays no part.
        auto why = reader ? reader->why_function_name_unusable(*new_name, in_markup)
                          : tolm_core::js::why_not_binding_name(*new_name);
        if (!why && plugin.find_function(*new_name)) {
            why = "the story's code defines a function '" + *new_name + "' already";
        }
        if (why) return jsonrpc::ResponseError::invalid_params(what + ": " + *why);
        // The clash check needs the function's definition; when none is found it is skipped and
        // the rename is not refused here.
        if (const auto definition = navigation::function_definition(state, name)) {
            if (auto held = function_uses::clash(state, plugin, uses, *new_name, *definition)) {
                return jsonrpc::ResponseError::invalid_params(
                    what + ": the story's code names a variable or function '" + *new_name + "' already, which the " +
                    "new name would meet (" + function_uses::where(state, *held) + ")");
            }
        }
    }
    // Reached without a new name too, so a caller can learn of this refusal before one is chosen.
    const auto strings = function_uses::calls_in_strings(state, plugin, name);
    if (strings.empty()) return std::nullopt;
    const std::string count = std::to_string(strings.size()) + (strings.size() == 1 ? " string" : " strings");
    return jsonrpc::ResponseError::request_failed(
        what + ": the story's code calls it in " + count + " that it runs as code, which the rename would leave " +
        "calling '" + name + "' (" + names_in_code::places_named(state, strings) +
        "). Change those calls to the new name by hand, then rename.");
}

}  // namespace tolm_server::handlers::editing
