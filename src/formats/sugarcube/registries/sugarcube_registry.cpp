/*
 * Takes recorded facts out of the registry by file, by passage name or by both, and answers
 * questions from what is left. Each removal goes to the variable tree and then filters the
 * definition stores, whose entries carry the file URI and passage name they came from. The nobr
 * question picks a winner among the settings still held. The two position queries ask the tree for
 * file URIs and share one helper that reads the texts at the time of the call, so their result is
 * a snapshot.
 */
#include "formats/sugarcube/registries/sugarcube_registry.hpp"

#include <algorithm>
#include <unordered_set>

#include <set>
#include <tuple>
#include <string>

namespace tolm_formats::sugarcube::registries {

// `uri` is compared again after entries have been erased, so it must not view a string owned by
// one of those entries; pass a view of a string that outlives the call.
void SugarCubeRegistry::remove_file(std::string_view uri) {
    variable_tree.remove_file(uri);
    custom_macros.erase_if([&](const CustomMacro& m) { return m.file_uri == uri; });
    functions.erase_if([&](const FunctionEntry& f) { return f.file_uri == uri; });
    templates.erase_if([&](const TemplateEntry& t) { return t.file_uri == uri; });
    unclosed_calls.erase(std::string(uri));
    late_macro_files.erase(std::string(uri));
    std::erase_if(nobr_settings, [&](const NobrSetting& s) { return s.file_uri == uri; });
    std::erase_if(versioned_passages, [&](const VersionedPassage& p) { return p.file_uri == uri; });
}

void SugarCubeRegistry::remove_passage_of_file(std::string_view uri, std::string_view name) {
    variable_tree.remove_passage_of_file(uri, name);
    // One generic predicate serves all the stores filtered below, because their entries share the
    // member names `file_uri` and `passage`. Both must match: a passage of the same name in
    // another file stays.
    const auto here = [&](const auto& entry) { return entry.file_uri == uri && entry.passage == name; };
    custom_macros.erase_if(here);
    functions.erase_if(here);
    templates.erase_if(here);
    std::erase_if(nobr_settings, here);
    std::erase_if(versioned_passages, here);
    if (auto calls = unclosed_calls.find(std::string(uri)); calls != unclosed_calls.end()) {
        std::erase_if(calls->second, [&](const UnclosedCall& c) { return c.passage == name; });
        // A file whose last unclosed call goes loses its key too, so this path leaves no empty
        // list behind.
        if (calls->second.empty()) unclosed_calls.erase(calls);
    }
}

void SugarCubeRegistry::remove_files(const std::vector<std::string>& uris) {
    variable_tree.remove_files(uris);
    // The set holds views into `uris`, which makes each entry's test one hash lookup however many
    // files go. The strings must stay unchanged until the last filter has run.
    const std::unordered_set<std::string_view> gone(uris.begin(), uris.end());
    custom_macros.erase_if([&](const CustomMacro& m) { return gone.count(m.file_uri) != 0; });
    functions.erase_if([&](const FunctionEntry& f) { return gone.count(f.file_uri) != 0; });
    templates.erase_if([&](const TemplateEntry& t) { return gone.count(t.file_uri) != 0; });
    for (const auto& uri : uris) unclosed_calls.erase(uri);
    std::erase_if(nobr_settings, [&](const NobrSetting& s) { return gone.count(s.file_uri) != 0; });
    std::erase_if(versioned_passages, [&](const VersionedPassage& p) { return gone.count(p.file_uri) != 0; });
}

void SugarCubeRegistry::remove_passage(std::string_view name) {
    variable_tree.remove_passage(name);
    custom_macros.erase_if([&](const CustomMacro& m) { return m.passage == name; });
    functions.erase_if([&](const FunctionEntry& f) { return f.passage == name; });
    templates.erase_if([&](const TemplateEntry& t) { return t.passage == name; });
    std::erase_if(nobr_settings, [&](const NobrSetting& s) { return s.passage == name; });
    std::erase_if(versioned_passages, [&](const VersionedPassage& p) { return p.passage == name; });
    for (auto& [uri, calls] : unclosed_calls) {
        std::erase_if(calls, [&](const UnclosedCall& c) { return c.passage == name; });
    }
}

// Finds the setting latest in story order with one scan, since the list itself need not be sorted.
// With ("a.js", 0, off) and ("b.tw", 40, on) the second wins and the result is true; on equal file
// and base the later entry wins through `>=`. No setting at all gives false.
bool SugarCubeRegistry::story_nobr() const {
    const NobrSetting* last = nullptr;
    for (const NobrSetting& s : nobr_settings) {
        if (!last || std::tie(s.file_uri, s.base) >= std::tie(last->file_uri, last->base)) last = &s;
    }
    return last && last->on;
}

bool SugarCubeRegistry::file_depends_on_version(std::string_view uri) const {
    return std::any_of(versioned_passages.begin(), versioned_passages.end(),
                       [&](const VersionedPassage& p) { return p.file_uri == uri; });
}

namespace {

// A file the provider has no text for adds no positions, so callers must expect lookups to miss.
// If two files yield the same key, the one later in URI order replaces the earlier.
variable_tree::PassagePositionMap positions_of_files(const plugin::SourceTextProvider& provider,
                                                     const std::set<std::string>& uris) {
    variable_tree::PassagePositionMap out;
    for (const std::string& uri : uris) {
        const auto text = provider.get_source_text(uri);
        if (!text) continue;
        for (auto& [key, position] : variable_tree::compute_passage_positions(*text, uri)) {
            out.insert_or_assign(key, position);
        }
    }
    return out;
}

}  // namespace

variable_tree::PassagePositionMap SugarCubeRegistry::compute_passage_positions(
    const plugin::SourceTextProvider& provider) const {
    return positions_of_files(provider, variable_tree.collect_file_uris());
}

variable_tree::PassagePositionMap SugarCubeRegistry::compute_passage_positions_for(
    const plugin::SourceTextProvider& provider, std::string_view passage) const {
    return positions_of_files(provider, variable_tree.collect_file_uris_for_passage(passage));
}

}  // namespace tolm_formats::sugarcube::registries
