#include "formats/sugarcube/registries/sugarcube_registry.hpp"

namespace tolm_formats::sugarcube::registries {

void SugarCubeRegistry::remove_file(std::string_view uri) {
    variable_tree.remove_file(uri);
    custom_macros.erase_if([&](const CustomMacro& m) { return m.file_uri == uri; });
    functions.erase_if([&](const FunctionEntry& f) { return f.file_uri == uri; });
    templates.erase_if([&](const TemplateEntry& t) { return t.file_uri == uri; });
    unclosed_calls.erase(std::string(uri));
}

void SugarCubeRegistry::remove_passage(std::string_view name) {
    variable_tree.remove_passage(name);
    custom_macros.erase_if([&](const CustomMacro& m) { return m.passage == name; });
    functions.erase_if([&](const FunctionEntry& f) { return f.passage == name; });
    templates.erase_if([&](const TemplateEntry& t) { return t.passage == name; });
    for (auto& [uri, calls] : unclosed_calls) {
        std::erase_if(calls, [&](const UnclosedCall& c) { return c.passage == name; });
    }
}

variable_tree::PassagePositionMap SugarCubeRegistry::compute_passage_positions(
    const plugin::SourceTextProvider& provider) const {
    variable_tree::PassagePositionMap out;
    for (const std::string& uri : variable_tree.collect_file_uris()) {
        const auto text = provider.get_source_text(uri);
        if (!text) continue;
        for (auto& [key, position] : variable_tree::compute_passage_positions(*text, uri)) {
            out.insert_or_assign(key, position);
        }
    }
    return out;
}

}  // namespace tolm_formats::sugarcube::registries
