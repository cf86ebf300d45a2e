#include "server/handlers/helpers/function_uses.hpp"

#include "formats/plugin/code_names.hpp"

namespace tolm_server::handlers::helpers::function_uses {

using tolm_core::ByteRange;
using tolm_core::document::Document;
using tolm_formats::plugin::CodeSource;

namespace {

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Calls `visit(use, binding)` for every place the code of the held
// documents (`only` alone when given) names a binding called `name`, with
// the absolute bytes of the declaration it names (none for a global); stops
// when `visit` answers false.
template <typename Visit>
void for_each_name(const state::ServerStateInner& state, const tolm_formats::plugin::FormatPlugin& plugin,
                   std::string_view name, const Document* only, Visit&& visit) {
    const auto* reader = tolm_formats::plugin::code_name_reader(plugin);
    if (name.empty() || !reader) return;
    for (const Document& document : state.workspace.documents()) {
        if (only && &document != only) continue;
        const auto cached = state.open_documents.find(document.uri);
        if (cached == state.open_documents.end()) continue;
        const std::string_view text = cached->second;
        if (text.find(name) == std::string_view::npos) continue;
        for (const auto& code : names_in_code::code_texts(document, text)) {
            const std::string_view part = text.substr(code.bytes.start, code.bytes.length());
            if (part.find(name) == std::string_view::npos) continue;
            for (const auto& found : reader->code_names(part, code.source, name)) {
                const auto absolute = [&](ByteRange r) {
                    return ByteRange{code.bytes.start + r.start, code.bytes.start + r.end};
                };
                std::optional<ByteRange> binding;
                if (found.binding) binding = absolute(*found.binding);
                const FunctionUse use{&document, text, absolute(found.bytes), found.shorthand,
                                      code.source == CodeSource::Body};
                if (!visit(use, binding)) return;
            }
        }
    }
}

}  // namespace

std::vector<FunctionUse> find(const state::ServerStateInner& state, const tolm_formats::plugin::FormatPlugin& plugin,
                              std::string_view name, const Definition& definition, const Document* only) {
    std::vector<FunctionUse> out;
    for_each_name(state, plugin, name, only, [&](const FunctionUse& use, const std::optional<ByteRange>& binding) {
        if (!binding || (use.document->uri == definition.uri && binding->start == definition.start)) {
            out.push_back(use);
        }
        return true;
    });
    return out;
}

std::optional<FunctionUse> first_binding(const state::ServerStateInner& state,
                                         const tolm_formats::plugin::FormatPlugin& plugin, std::string_view name) {
    std::optional<FunctionUse> out;
    for_each_name(state, plugin, name, nullptr, [&](const FunctionUse& use, const std::optional<ByteRange>&) {
        out = use;
        return false;
    });
    return out;
}

std::vector<names_in_code::NameInCode> calls_in_strings(const state::ServerStateInner& state,
                                                        const tolm_formats::plugin::FormatPlugin& plugin,
                                                        std::string_view name) {
    const auto calls = [&](const tolm_formats::plugin::CodeString& found) {
        const std::string_view value = found.value;
        for (std::size_t at = value.find(name); at != std::string_view::npos; at = value.find(name, at + 1)) {
            if (at > 0 && (is_name_char(value[at - 1]) || value[at - 1] == '.')) continue;
            std::size_t after = at + name.size();
            if (after < value.size() && is_name_char(value[after])) continue;
            while (after < value.size() && (value[after] == ' ' || value[after] == '\t')) ++after;
            if (after < value.size() && value[after] == '(') return true;
        }
        return false;
    };
    return names_in_code::find_if(state, plugin, name, calls);
}

std::string where(const state::ServerStateInner& state, const FunctionUse& use) {
    return names_in_code::where(state, use.document->uri, use.text, use.bytes.start);
}

}  // namespace tolm_server::handlers::helpers::function_uses
