/*
 * Finds the macro call around the cursor on one line and describes its parameters. The entry point
 * reads the document key and position from the request, takes the state's read lock and hands over
 * to the inner function, which uses the cached text and the plugin of the resolved format.
 * Built-in macros are looked up before custom ones, so a built-in wins when a name is both. Each
 * step that finds nothing ends the request with null, and both kinds of macro end in the same JSON
 * builder.
 */
#include "server/handlers/signature_help.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <vector>

#include "formats/sugarcube/lsp/active_argument.hpp"
#include "formats/sugarcube/lsp/deprecations.hpp"
#include "formats/sugarcube/macros/classifiers.hpp"
#include "formats/sugarcube/macros/records.hpp"
#include "server/handlers/helpers/feature_frame.hpp"
#include "server/handlers/helpers/feature_params.hpp"
#include "server/handlers/helpers/passage_extent.hpp"
#include "server/handlers/helpers/position.hpp"

namespace tolm_server::handlers::structure {

namespace {

using tolm_formats::plugin::CustomMacroDetail;
using tolm_formats::plugin::CustomMacroKind;

// More numbered parameters than anyone writes; a widget reading a huge
// `_args` index must not make the answer huge.
constexpr std::uint32_t kMaxNumberedParameters = 100;

// The container flag counts for widgets alone; a script macro gets the same label whether or not
// it is a container.
std::string_view kind_label(const CustomMacroDetail& detail) {
    if (detail.kind == CustomMacroKind::Macro) return "Custom macro";
    return detail.is_container ? "Container widget" : "Widget";
}

// An empty parameter list leaves the "parameters" member out, and without an active index neither
// "activeParameter" is written.
json signature(std::string label, std::string documentation, const std::vector<std::string>& parameters,
               std::optional<std::uint32_t> active, helpers::markup::Markup markup) {
    json info{{"label", std::move(label)},
              {"documentation", helpers::markup::content(std::move(documentation), markup)}};
    if (!parameters.empty()) {
        json::array_t list;
        for (const auto& p : parameters) list.push_back(json{{"label", p}});
        info["parameters"] = std::move(list);
    }
    json help{{"signatures", json::array({std::move(info)})}, {"activeSignature", 0}};
    if (active) {
        // The index is written twice, on the signature itself and on the enclosing answer, so a
        // client that reads either place finds it.
        help["signatures"][0]["activeParameter"] = *active;
        help["activeParameter"] = *active;
    }
    return help;
}

}  // namespace

std::uint32_t active_parameter(std::string_view line, const tolm_formats::plugin::MacroAtPosition& macro,
                               std::size_t cursor) {
    // A cursor still on the name counts as the first parameter. The second test keeps the substr
    // below from starting past the line.
    if (cursor <= macro.name_end || macro.name_end > line.size()) return 0;
    // The arguments end at the call's ">>", or run on to the end of the line.
    std::size_t args_end = line.size();
    // For `<<link "a" "b">>` the name ends at 6 and the call at 16, so the arguments are bytes 6
    // to 14. The lower bound on `end` keeps the length from going below zero.
    if (!macro.unclosed && macro.end >= macro.name_end + 2 && macro.end <= line.size()) args_end = macro.end - 2;
    const std::string_view args = line.substr(macro.name_end, args_end - macro.name_end);
    // The cursor is made relative to the arguments and capped at their length, so one standing
    // inside the closing ">>" counts as at their end.
    return tolm_formats::sugarcube::lsp::active_argument(macro.name, args,
                                                         std::min(cursor - macro.name_end, args.size()));
}

json signature_help_inner(const state::ServerStateInner& inner, const std::string& key, std::uint32_t line,
                          std::uint32_t character, helpers::markup::Markup markup) {
    const auto* plugin = inner.format_registry.get(inner.workspace.resolve_format());
    if (!plugin || plugin->builtin_macros().empty()) return nullptr;
    const auto cached = helpers::feature_frame::cached_document(inner, key);
    if (!cached) return nullptr;
    const auto lines = helpers::passage_extent::split_lines(cached->text);
    if (line >= lines.size()) return nullptr;
    const std::string_view text = lines[line];
    // `text` is a single line already, so the row is 0 and the result is a byte offset within that
    // line, the same base the macro's own offsets use.
    const std::size_t cursor = helpers::position::position_to_byte_offset(text, 0, character);
    const auto macro = plugin->find_macro_at_position(text, cursor);
    // A closing tag ("<</if>>") is no call: nothing is passed there, at its
    // edges either.
    if (!macro || macro->name_start > macro->start + 2) return nullptr;
    const std::uint32_t active = active_parameter(text, *macro, cursor);

    if (const auto* builtin = plugin->find_macro(macro->name)) {
        std::vector<std::string> parameters;
        // An argument list that is present but empty yields no parameters; the "expression"
        // fallback is for macros that have no list at all.
        if (builtin->args) {
            for (const auto& spec : *builtin->args) parameters.emplace_back(spec.name);
        } else if (tolm_formats::sugarcube::macros::classifiers::takes_one_expression(builtin->name)) {
            parameters.emplace_back("expression");
        }
        const std::string joined = fmt::format("{}", fmt::join(parameters, ", "));
        const std::string_view description =
            tolm_formats::sugarcube::lsp::description_for(*builtin, inner.workspace.format_version());
        // Arguments past the last specification are read by that one, as
        // the parser reads them.
        const auto last = static_cast<std::uint32_t>(parameters.size()) - 1;
        // With three parameters a cursor in the sixth argument gives min(5, 2) = 2. Without
        // parameters `last` has wrapped round to the largest value, which is why emptiness is
        // tested before it is used.
        return signature(plugin->format_macro_signature_label(builtin->name, joined), std::string(description),
                         parameters, parameters.empty() ? std::nullopt : std::optional(std::min(active, last)),
                         markup);
    }

    const auto detail = plugin->find_custom_macro_detail(macro->name);
    // A custom macro with an unknown argument count is treated like one with none: there is
    // nothing to number, so no answer.
    if (!detail || !detail->arg_count || *detail->arg_count == 0) return nullptr;
    std::vector<std::string> parameters;
    const std::uint32_t count = std::min(*detail->arg_count, kMaxNumberedParameters);
    for (std::uint32_t n = 1; n <= count; ++n) parameters.push_back(fmt::format("arg{}", n));
    const std::string joined = fmt::format("{}", fmt::join(parameters, ", "));
    // The macro's own argument text is preferred; the defining passage is named when there is
    // none.
    const std::string documentation =
        detail->args ? fmt::format("{} — {}", kind_label(*detail), *detail->args)
                     : fmt::format("{} — defined in `:: {}`", kind_label(*detail), detail->passage);
    return signature(plugin->format_macro_signature_label(macro->name, joined), documentation, parameters, active,
                     markup);
}

// The parameters are checked before the lock is taken, so a malformed request costs no waiting.
// The guard then lives until the answer is built, because the inner function works on views into
// the cached text.
json signature_help(state::StateLock& inner, const json& params, helpers::markup::Markup markup) {
    auto key = helpers::feature_params::text_document_key(params);
    auto at = helpers::feature_params::position(params);
    if (!key || !at) return nullptr;
    auto guard = inner.read();
    return signature_help_inner(*guard, *key, at->line, at->character, markup);
}

}  // namespace tolm_server::handlers::structure

namespace tolm_server::state {

json ServerState::signature_help(const json& params) {
    return handlers::structure::signature_help(
        *inner, params,
        handlers::helpers::markup::preferred(client, jsonrpc::DocumentationSite::SignatureInformation));
}

}  // namespace tolm_server::state
