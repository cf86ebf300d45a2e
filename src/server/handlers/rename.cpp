#include "server/handlers/rename.hpp"

#include <algorithm>
#include <map>

#include "core/js/node.hpp"
#include "core/passage_name.hpp"
#include "core/text.hpp"
#include "formats/plugin/link_readback.hpp"
#include "server/handlers/helpers/feature_params.hpp"
#include "server/handlers/helpers/names_in_code.hpp"
#include "server/handlers/navigation.hpp"
#include "server/handlers/rename_functions.hpp"

namespace tolm_server::handlers::editing {

namespace feature_params = helpers::feature_params;
namespace names_in_code = helpers::names_in_code;

namespace {

// The annotation under which the strings of code are rewritten.
constexpr const char* kCodeAnnotation = "passageNameInCode";

bool overlaps(tolm_core::ByteRange a, tolm_core::ByteRange b) { return a.start < b.end && b.start < a.end; }

// The strings of code holding the passage's name that none of `edits`
// rewrites.
std::vector<names_in_code::NameInCode> names_left(const state::ServerStateInner& state,
                                                  const tolm_formats::plugin::FormatPlugin& plugin,
                                                  const std::string& name, const navigation::RenameEdits& edits) {
    auto places = names_in_code::find(state, plugin, name);
    std::erase_if(places, [&](const names_in_code::NameInCode& place) {
        const auto list = edits.find(place.uri);
        return list != edits.end() && std::any_of(list->second.begin(), list->second.end(), [&](const auto& edit) {
                   return overlaps(edit.bytes, place.content) || edit.bytes.start == place.content.start;
               });
    });
    return places;
}

// How the link markup that `edit` rewrites inside a string of code reads
// back: as a link to the new name, as text printed with HTML's special
// characters escaped, whose target reads otherwise (`target`), or not.
struct ReadBack {
    bool reads = false;
    bool escaped = false;
    std::string target;
};

// How the link markup that `edit` rewrites inside the string `around`,
// written `written` there, reads: the format's link reader reads the
// passage's text, escapes and all.
ReadBack link_read_back(const tolm_formats::plugin::FormatPlugin& plugin, const names_in_code::NameInCode& around,
                        const navigation::TextEdit& edit, const std::string& written, const std::string& new_name) {
    if (around.source != tolm_formats::plugin::CodeSource::Body) return {true, false, {}};
    std::string body(around.text.substr(around.code.start, around.code.length()));
    const std::size_t at = edit.bytes.start - around.code.start;
    body.replace(at, edit.bytes.length(), written);
    ReadBack out;
    for (const auto& link : plugin.read_body_links(body)) {
        if (link.span.start > at || at >= link.span.end) continue;
        const std::string_view target = tolm_core::text::trim(link.target.view());
        if (target == new_name) return {true, false, {}};
        if (link.escaped_markup && !out.escaped) out = {false, true, std::string(target)};
    }
    return out;
}

json text_edit(const helpers::position::Range& range, std::string new_text) {
    return json{{"range", helpers::position::to_json(range)}, {"newText", std::move(new_text)}};
}

// "widget 'box'" or "macro 'box'", as a refusal names a macro.
std::string macro_named(const tolm_formats::plugin::FormatPlugin& plugin, const std::string& name) {
    const auto detail = plugin.find_custom_macro_detail(name);
    const bool widget = detail && detail->kind == tolm_formats::plugin::CustomMacroKind::Widget;
    return (widget ? "widget '" : "macro '") + name + "'";
}

// The strings of the story's code whose markup calls the macro and still
// would with `edits` made: calls that the format's reading of a passage
// does not record, so no edit reaches them.
std::vector<names_in_code::NameInCode> calls_left(const state::ServerStateInner& state,
                                                  const tolm_formats::plugin::FormatPlugin& plugin,
                                                  const std::string& name, const navigation::RenameEdits& edits) {
    names_in_code::DocumentEdits made;
    for (const auto& [uri, list] : edits) {
        auto& into = made[uri];
        for (const auto& edit : list) into.push_back({edit.bytes, edit.new_text});
    }
    return names_in_code::calls_left(state, plugin, name, made);
}

// The refusal of a macro's rename that `calls_left` finds places for;
// `to` is the new name's part of the message (empty before one is given).
jsonrpc::ResponseError calls_left_refusal(const state::ServerStateInner& state,
                                          const tolm_formats::plugin::FormatPlugin& plugin, const std::string& name,
                                          const std::string& to, const std::vector<names_in_code::NameInCode>& places) {
    const std::string count = std::to_string(places.size()) + (places.size() == 1 ? " string" : " strings");
    return jsonrpc::ResponseError::request_failed(
        "Cannot rename " + macro_named(plugin, name) + to + ": the story's code calls it in " + count +
        " that the server does not read as calls, which the rename would leave calling '" + name + "' (" +
        names_in_code::places_named(state, places) + "). Change those calls to the new name by hand, then rename.");
}

}  // namespace

jsonrpc::Reply prepare_rename(state::StateLock& inner, const json& params) {
    auto key = feature_params::text_document_key(params);
    auto at = feature_params::position(params);
    if (!key || !at) return json(nullptr);
    auto guard = inner.read();
    const auto& state = *guard;
    json answer = navigation::rename_range_at_cursor(state, *key, at->line, at->character);
    if (answer.is_null()) return answer;
    // A macro's rename that calls in strings refuse, whatever the new name,
    // is refused here already, with the rename's reason.
    auto target = navigation::resolve_target_at_cursor(state, *key, at->line, at->character);
    const auto* plugin = state.format_registry.get(state.workspace.resolve_format());
    if (target && plugin && target->kind == navigation::NavTarget::Kind::Macro) {
        // Any name other than the old one rewrites the calls it reaches.
        const std::string probe = target->name + "_";
        const auto edits = navigation::collect_rename_edits(*target, probe, state, guard.generation());
        if (auto places = calls_left(state, *plugin, target->name, edits); !places.empty()) {
            return calls_left_refusal(state, *plugin, target->name, "", places);
        }
    }
    if (target && plugin && target->kind == navigation::NavTarget::Kind::Function) {
        if (auto refusal = function_rename_refusal(state, *plugin, target->name, std::nullopt)) return *refusal;
    }
    return answer;
}

jsonrpc::Reply rename(state::StateLock& inner, const json& params, bool change_annotations) {
    auto key = feature_params::text_document_key(params);
    auto at = feature_params::position(params);
    if (!key || !at || !params.contains("newName") || !params["newName"].is_string()) return json(nullptr);
    const auto& new_name = params["newName"].get_ref<const std::string&>();
    auto guard = inner.read();
    const auto& state = *guard;
    auto target = navigation::resolve_target_at_cursor(state, *key, at->line, at->character);
    if (!target || !navigation::definition_confirmed(*target, state)) return json(nullptr);
    const auto* plugin = state.format_registry.get(state.workspace.resolve_format());
    const auto refusal = [&](const std::string& why) {
        return jsonrpc::ResponseError::invalid_params("Cannot rename passage '" + target->name + "' to '" + new_name +
                                                      "': " + why);
    };
    if (target->kind == navigation::NavTarget::Kind::Macro && plugin && new_name != target->name) {
        if (auto why = plugin->why_macro_name_unusable(new_name)) {
            return jsonrpc::ResponseError::invalid_params("Cannot rename " + macro_named(*plugin, target->name) +
                                                          " to '" + new_name + "': " + *why);
        }
    }
    if (target->kind == navigation::NavTarget::Kind::Function && plugin) {
        if (auto refusal = function_rename_refusal(state, *plugin, target->name, new_name)) return *refusal;
    }
    if (target->kind == navigation::NavTarget::Kind::Template && plugin && new_name != target->name) {
        if (auto why = plugin->why_template_name_unusable(new_name)) {
            return jsonrpc::ResponseError::invalid_params("Cannot rename template '" + target->name + "' to '" +
                                                          new_name + "': " + *why);
        }
    }
    if (target->kind == navigation::NavTarget::Kind::Passage) {
        auto why = tolm_core::passage_name::why_unwritable(new_name);
        if (!why && plugin) {
            why = tolm_formats::plugin::why_link_unreadable(*plugin, new_name, tolm_formats::plugin::kRenamedLinks);
        }
        if (why) return refusal(*why);
    }
    auto edits = navigation::collect_rename_edits(*target, new_name, state, guard.generation());
    if (edits.empty()) return json(nullptr);
    if (target->kind == navigation::NavTarget::Kind::Macro && plugin && new_name != target->name) {
        if (auto left = calls_left(state, *plugin, target->name, edits); !left.empty()) {
            return calls_left_refusal(state, *plugin, target->name, " to '" + new_name + "'", left);
        }
    }

    std::vector<names_in_code::NameInCode> places;
    // The new content of every string, each read back as the new name.
    std::vector<std::string> contents;
    if (target->kind == navigation::NavTarget::Kind::Passage && plugin) {
        // A link written inside a string of code ("'[[Cellar]]'",
        // "'<<goto \"Cellar\">>'") takes the new name escaped for that string,
        // when the link still reads so: a string inside that string, which
        // the link's own escapes do not reach, must not end early either.
        // Text that the code prints with HTML's special characters escaped
        // (SugarCube's <<->>) reads a name holding one of them otherwise: no
        // escape writes it there. A name with none of these characters
        // reads the same in all.
        const bool escapable = new_name.find_first_of("\"'`\\$\r\n&<>") != std::string::npos;
        for (auto& [uri, list] : edits) {
            std::vector<tolm_core::ByteRange> bytes;
            for (const auto& edit : list) bytes.push_back(edit.bytes);
            const auto strings = names_in_code::strings_around(state, *plugin, uri, bytes);
            for (std::size_t i = 0; i < list.size(); ++i) {
                auto& edit = list[i];
                const auto& around = strings[i];
                if (!around) continue;
                std::string escaped = names_in_code::written(*around, edit.new_text);
                if (escaped == edit.new_text && !escapable) continue;
                const ReadBack read = link_read_back(*plugin, *around, edit, escaped, new_name);
                if (read.escaped) {
                    return refusal("the link at " + names_in_code::where(state, *around) +
                                   " stands inside a string of the story's code that is printed with HTML's special "
                                   "characters escaped, where the new name would read as '" +
                                   read.target + "'");
                }
                if (!read.reads) {
                    return refusal("the link at " + names_in_code::where(state, *around) +
                                   " stands inside a string of the story's code, which the new name would end unless "
                                   "escaped, and the link would not read back as the new name with escapes");
                }
                edit.new_text = std::move(escaped);
            }
        }
        places = names_left(state, *plugin, target->name, edits);
        for (const auto& place : places) {
            auto content = names_in_code::rewritten(*plugin, place, new_name);
            if (!content) {
                return refusal("the string at " + names_in_code::where(state, place) +
                               " that the story's code reads as its name would not read back as the new name");
            }
            contents.push_back(std::move(*content));
        }
        // A string the format always reads as a passage name is rewritten
        // as surely as a link, in every editor.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < places.size(); ++i) {
            const auto& place = places[i];
            if (!place.certain) {
                if (kept != i) {
                    places[kept] = places[i];
                    contents[kept] = std::move(contents[i]);
                }
                ++kept;
                continue;
            }
            const helpers::position::LineIndex lines(place.text);
            edits[place.uri].push_back(
                {lines.range(place.content.start, place.content.end), place.content, std::move(contents[i])});
        }
        places.resize(kept);
        contents.resize(kept);
        for (auto& [uri, list] : edits) {
            std::stable_sort(list.begin(), list.end(),
                             [](const auto& a, const auto& b) { return a.bytes.start < b.bytes.start; });
        }
    }
    if (places.empty()) {
        json changes = json::object();
        for (auto& [uri, list] : edits) {
            json out = json::array();
            for (auto& edit : list) out.push_back(text_edit(edit.range, std::move(edit.new_text)));
            changes[uri] = std::move(out);
        }
        return json{{"changes", std::move(changes)}};
    }
    if (!change_annotations) {
        const std::string named = names_in_code::places_named(state, places);
        const std::string count = std::to_string(places.size()) + (places.size() == 1 ? " place" : " places");
        return jsonrpc::ResponseError::request_failed(
            "Cannot rename passage '" + target->name + "' to '" + new_name + "': the story's code names it in " +
            count + " that the rename would leave as they are (" + named +
            "). Rename it there by hand, or rename in an editor that asks you to confirm such edits before it "
            "makes them (VS Code does).");
    }

    // Every document's edits in position order, those of code annotated.
    std::map<std::string, std::vector<std::pair<std::size_t, json>>> by_document;
    for (auto& [uri, list] : edits) {
        for (auto& edit : list) by_document[uri].emplace_back(edit.bytes.start, text_edit(edit.range, std::move(edit.new_text)));
    }
    for (std::size_t i = 0; i < places.size(); ++i) {
        const auto& place = places[i];
        const helpers::position::LineIndex lines(place.text);
        json edit = text_edit(lines.range(place.content.start, place.content.end), std::move(contents[i]));
        edit["annotationId"] = kCodeAnnotation;
        by_document[place.uri].emplace_back(place.content.start, std::move(edit));
    }
    json document_changes = json::array();
    for (auto& [uri, list] : by_document) {
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        json version = nullptr;
        if (state.client_open_uris.count(uri) != 0) {
            if (auto v = state.document_versions.find(uri); v != state.document_versions.end()) version = v->second;
        }
        json out = json::array();
        for (auto& [start, edit] : list) out.push_back(std::move(edit));
        document_changes.push_back(
            json{{"textDocument", {{"uri", uri}, {"version", version}}}, {"edits", std::move(out)}});
    }
    json annotation{{"label", "Passage name in code"},
                    {"needsConfirmation", true},
                    {"description", "A string the story's code reads as the name of the passage '" + target->name +
                                        "', which no link records"}};
    return json{{"documentChanges", std::move(document_changes)},
                {"changeAnnotations", {{kCodeAnnotation, std::move(annotation)}}}};
}

}  // namespace tolm_server::handlers::editing

namespace tolm_server::state {

jsonrpc::Reply ServerState::prepare_rename(const json& params) {
    return handlers::editing::prepare_rename(*inner, params);
}
jsonrpc::Reply ServerState::rename(const json& params) {
    return handlers::editing::rename(*inner, params, client.announces_change_annotations());
}

}  // namespace tolm_server::state
