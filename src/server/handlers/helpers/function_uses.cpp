/*
 * Finds the places where story code names a JavaScript function, and tests whether renaming them
 * would change what any name refers to. The searches by name share for_each_name, which reads each
 * piece of code through the plugin's code name reader and reports absolute byte ranges together
 * with the declaration each name binds to. The answer of find feeds clash, which relies on its
 * grouping by document and its text order. Calls written inside strings are matched by their text
 * alone, as no scopes exist there.
 */
#include "server/handlers/helpers/function_uses.hpp"

#include <algorithm>

#include "core/js/references.hpp"
#include "formats/plugin/code_names.hpp"

namespace tolm_server::handlers::helpers::function_uses {

using tolm_core::ByteRange;
using tolm_core::document::Document;
using tolm_formats::plugin::CodeSource;

namespace {

// Calls `visit(use, binding)` for every place the code of the held
// documents (`only` alone when given) names a binding called `name`, with
// the absolute bytes of the declaration it names (none for a global); stops
// when `visit` answers false.
template <typename Visit>
void for_each_name(const state::ServerStateInner& state, const tolm_formats::plugin::FormatPlugin& plugin,
                   std::string_view name, const Document* only, Visit&& visit) {
    const auto* reader = tolm_formats::plugin::code_name_reader(plugin);
    // A plugin without a code name reader has no uses to report, so callers get an empty answer.
    if (name.empty() || !reader) return;
    for (const Document& document : state.workspace.documents()) {
        if (only && &document != only) continue;
        const auto cached = state.open_documents.find(document.uri);
        // Only documents with a cached text are searched, since the byte ranges are cut from that
        // text.
        if (cached == state.open_documents.end()) continue;
        const std::string_view text = cached->second;
        // A plain substring test, here and per piece of code, spares the scope reading where the
        // name cannot occur.
        if (text.find(name) == std::string_view::npos) continue;
        for (const auto& code : names_in_code::code_texts(document, text)) {
            const std::string_view part = text.substr(code.bytes.start, code.bytes.length());
            if (part.find(name) == std::string_view::npos) continue;
            for (const auto& found : reader->code_names(part, code.source, name)) {
                const auto absolute = [&](ByteRange r) {
                    // The reader counts from the start of the piece: in code starting at byte 40,
                    // a name at 5..9 stands at 45..49 of the document.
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

// Works in two passes: the first learns which declaration the definition binds to, the second
// collects the names that share it or bind to none. If no bound name starts at definition.start,
// the answer is empty.
std::vector<FunctionUse> find(const state::ServerStateInner& state, const tolm_formats::plugin::FormatPlugin& plugin,
                              std::string_view name, const Definition& definition, const Document* only) {
    // The definition's binding, which a name declared again in its scope
    // shares; read from the definition's own document.
    std::optional<ByteRange> defined;
    if (const Document* document = state.workspace.get_document(definition.uri)) {
        for_each_name(state, plugin, name, document,
                      [&](const FunctionUse& use, const std::optional<ByteRange>& binding) {
                          if (use.bytes.start == definition.start) defined = binding;
                          return !defined;
                      });
    }
    std::vector<FunctionUse> out;
    if (!defined) return out;
    for_each_name(state, plugin, name, only, [&](const FunctionUse& use, const std::optional<ByteRange>& binding) {
        // A binding is a byte range, meaningful only within its own document: 120..124 in another
        // file is a different variable. Hence the URI test, while unbound names count in every
        // document.
        if (!binding || (use.document->uri == definition.uri && *binding == *defined)) out.push_back(use);
        return true;
    });
    return out;
}

std::optional<FunctionUse> clash(const state::ServerStateInner& state, const tolm_formats::plugin::FormatPlugin& plugin,
                                 const std::vector<FunctionUse>& uses, std::string_view new_name,
                                 const Definition& definition) {
    std::optional<FunctionUse> out;
    // A global the code uses already.
    for_each_name(state, plugin, new_name, nullptr,
                  [&](const FunctionUse& use, const std::optional<ByteRange>& binding) {
                      // Only an unbound name refers to a global; local variables already called
                      // new_name are left to the second check, which knows whether they meet a
                      // renamed place.
                      if (!binding) out = use;
                      return !out;
                  });
    const auto* reader = tolm_formats::plugin::code_name_reader(plugin);
    if (out || !reader) return out;
    // Each text of code that holds a renamed place, read again with the new
    // name written there.
    for (std::size_t first = 0; first < uses.size() && !out;) {
        // Handles one document per round, so `uses` must keep each document's places together, as
        // find returns them.
        const Document& document = *uses[first].document;
        const std::string_view text = uses[first].text;
        std::size_t end = first;
        while (end < uses.size() && uses[end].document == &document) ++end;
        for (const auto& code : names_in_code::code_texts(document, text)) {
            std::string part(text.substr(code.bytes.start, code.bytes.length()));
            // The renamed places of this text and where they stand once renamed.
            std::vector<ByteRange> renamed;
            std::vector<long> growth;
            std::optional<ByteRange> renamed_definition;
            long shift = 0;
            for (std::size_t i = first; i < end; ++i) {
                const ByteRange bytes = uses[i].bytes;
                if (bytes.start < code.bytes.start || bytes.end > code.bytes.end) continue;
                // Places are replaced in ascending order, and `shift` carries the growth so far.
                // Renaming "roll" to "rollDice" at 10 and 30 puts the second at 34, as the first
                // added 4 bytes.
                const std::size_t at = bytes.start - code.bytes.start + shift;
                part.replace(at, bytes.length(), new_name);
                renamed.push_back({at, at + new_name.size()});
                if (document.uri == definition.uri && bytes.start == definition.start) {
                    renamed_definition = renamed.back();
                }
                growth.push_back(static_cast<long>(new_name.size()) - static_cast<long>(bytes.length()));
                shift += growth.back();
            }
            // Nothing was written into this text, so its names still bind as before.
            if (renamed.empty()) continue;
            const auto names = reader->code_names(part, code.source, new_name);
            // The renamed definition's binding: one of the renamed places.
            std::optional<ByteRange> defined;
            for (const auto& found : names) {
                // Stays empty when the definition lies in another piece of code; then a renamed
                // place here must bind to nothing.
                if (renamed_definition && found.bytes == *renamed_definition) defined = found.binding;
            }
            const auto is_renamed = [&](ByteRange r) {
                return std::find(renamed.begin(), renamed.end(), r) != renamed.end();
            };
            for (const auto& found : names) {
                const bool ours = is_renamed(found.bytes);
                const bool to_definition = found.binding && defined && *found.binding == *defined;
                // The new name may already be declared in the definition's scope. The definition
                // then binds to that older declaration, which is not a renamed place, and the two
                // would merge.
                const bool definition_taken = ours && renamed_definition && found.bytes == *renamed_definition &&
                                              (!defined || !is_renamed(*defined));
                // A renamed place must name the function; no other place may.
                if (definition_taken || (ours ? (found.binding && !to_definition) : to_definition)) {
                    // Where the place stands in the text as it is now: the
                    // renamed places before it grew or shrank by `grown`.
                    long grown = 0;
                    // Undoes the shift: a name at 50 after two renamed places that each grew by 4
                    // stands at 42 in the current text.
                    for (std::size_t i = 0; i < renamed.size(); ++i) {
                        if (renamed[i].start < found.bytes.start) grown += growth[i];
                    }
                    const auto at = static_cast<std::size_t>(static_cast<long>(found.bytes.start) - grown);
                    const std::size_t offset = std::min(code.bytes.start + at, text.size());
                    // An empty range, because only the position is reported; the text there may
                    // still hold the old name.
                    out = FunctionUse{&document, text, {offset, offset}, false, code.source == CodeSource::Body};
                    break;
                }
            }
            if (out) break;
        }
        first = end;
    }
    return out;
}

std::vector<names_in_code::NameInCode> calls_in_strings(const state::ServerStateInner& state,
                                                        const tolm_formats::plugin::FormatPlugin& plugin,
                                                        std::string_view name) {
    const auto calls = [&](const tolm_formats::plugin::CodeString& found) {
        const std::string_view value = found.value;
        // Each occurrence is tried in turn: in "reroll(roll(2))" the one at 2 fails as part of a
        // longer word, and the one at 7 matches.
        for (std::size_t at = value.find(name); at != std::string_view::npos; at = value.find(name, at + 1)) {
            // A preceding dot means a method of some object, as in "dice.roll(2)", not the
            // function.
            if (at > 0 && (tolm_core::js::is_identifier_char(value[at - 1]) || value[at - 1] == '.')) continue;
            std::size_t after = at + name.size();
            if (after < value.size() && tolm_core::js::is_identifier_char(value[after])) continue;
            while (after < value.size() && (value[after] == ' ' || value[after] == '\t')) ++after;
            // Spaces and tabs before the parenthesis are allowed, so "roll (2)" counts, while
            // "roll" at the end of the string does not.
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
