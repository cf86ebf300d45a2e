#include "server/handlers/helpers/names_in_code.hpp"

#include <algorithm>
#include <map>
#include <span>

#include "core/script_file.hpp"
#include "core/text.hpp"
#include "formats/plugin/code_strings.hpp"
#include "server/handlers/helpers/passage_extent.hpp"
#include "server/handlers/helpers/uri.hpp"

namespace tolm_server::handlers::helpers::names_in_code {

using tolm_core::ByteRange;
using tolm_formats::plugin::CodeSource;

namespace {

// Whether a text can hold a string whose value is `name`: it holds the name
// as written, unless escapes or character references may stand in it.
bool may_hold(std::string_view text, std::string_view name) {
    return name.find_first_of("\\\"'`\r\n&<>") != std::string_view::npos || text.find(name) != std::string_view::npos;
}

// Whether a text can hold a string whose value calls `name`: it holds the
// name as written, unless escapes or character references may stand in it.
bool may_call(std::string_view text, std::string_view name) {
    return text.find_first_of("\\&") != std::string_view::npos || text.find(name) != std::string_view::npos;
}

// The place of a string the plugin found in the part `code` of a document.
NameInCode place_of(const std::string& uri, std::string_view text, ByteRange code, CodeSource source,
                    const tolm_formats::plugin::CodeString& found) {
    return {uri,         text,       {code.start + found.content.start, code.start + found.content.end},
            found.quote, found.form, found.attribute_quote,
            code,        source,     found.certain};
}

// The strings of the part `code` of a document that may hold `name` (as
// `holds` tells) and that `wanted` takes.
template <typename Holds, typename Wanted>
void read_code(const tolm_formats::plugin::FormatPlugin& plugin, const std::string& uri, std::string_view text,
               ByteRange code, CodeSource source, std::string_view name, std::vector<NameInCode>& out, Holds holds,
               Wanted wanted) {
    const std::string_view part = text.substr(code.start, code.length());
    if (!holds(part, name)) return;
    for (const auto& found : plugin.code_strings(part, source)) {
        if (wanted(found)) out.push_back(place_of(uri, text, code, source, found));
    }
}

// Calls `visit(body, source)` with every text of the document that holds
// code.
template <typename Visit>
void for_each_code(const tolm_core::document::Document& document, std::string_view text, Visit&& visit) {
    for (const CodeText& code : code_texts(document, text)) visit(code.bytes, code.source);
}

// Whether the part `code` of a document's text may hold a string that calls
// the macro `name` once `made` (sorted by start) is made. Such a string
// opens with a quote, then writes "<<" and the name byte for byte, unless an
// escape or a character reference stands for one of their characters: a
// backslash before what JavaScript reads as another character ("\\x3c",
// "\\u{77}", an octal escape, a line continuation, or one of the name's own
// letters), or an "&" that may begin a reference. Without any after the
// first quote, a part whose every "<<name" past it an edit rewrites calls
// the name in no string.
bool may_still_call(std::string_view text, ByteRange code, std::string_view name, const std::vector<ContentEdit>& made) {
    const std::string_view part = text.substr(code.start, code.length());
    const std::size_t quote = part.find_first_of("\"'`");
    if (quote == std::string_view::npos) return false;
    for (std::size_t at = part.find('\\', quote); at != std::string_view::npos; at = part.find('\\', at + 1)) {
        if (at + 1 >= part.size()) break;
        const char c = part[at + 1];
        if (c == 'x' || c == 'u' || (c >= '0' && c <= '9') || c == '<' || c == '\r' || c == '\n' ||
            static_cast<unsigned char>(c) >= 0x80 || name.find(c) != std::string_view::npos) {
            return true;
        }
    }
    for (std::size_t at = part.find('&', quote); at != std::string_view::npos; at = part.find('&', at + 1)) {
        if (at + 1 < part.size() && (part[at + 1] == '#' || tolm_core::text::is_ascii_alphanumeric(part[at + 1]))) {
            return true;
        }
    }
    const std::string needle = "<<" + std::string(name);
    for (std::size_t at = part.find(needle, quote); at != std::string_view::npos; at = part.find(needle, at + 1)) {
        const std::size_t end = at + needle.size();
        // "<<name-2" or "<<names" calls another macro.
        if (end < part.size() &&
            (tolm_core::text::is_ascii_alphanumeric(part[end]) || part[end] == '_' || part[end] == '-')) {
            continue;
        }
        const std::size_t start = code.start + at + 2;
        const auto edit = std::lower_bound(made.begin(), made.end(), start,
                                           [](const ContentEdit& e, std::size_t from) { return e.bytes.start < from; });
        if (edit == made.end() || edit->bytes.start != start || edit->bytes.end != start + name.size()) return true;
    }
    return false;
}

// Orders strings found by document URI, then in text order.
void sort_by_place(std::vector<NameInCode>& places) {
    std::stable_sort(places.begin(), places.end(), [](const NameInCode& a, const NameInCode& b) {
        return a.uri != b.uri ? a.uri < b.uri : a.content.start < b.content.start;
    });
}

// The strings of every held document's code that may hold `name` (as
// `holds` tells) and that `wanted` takes, by document URI, then in text
// order.
template <typename Holds, typename Wanted>
std::vector<NameInCode> find_strings(const state::ServerStateInner& state,
                                     const tolm_formats::plugin::FormatPlugin& plugin, std::string_view name,
                                     Holds holds, Wanted wanted) {
    std::vector<NameInCode> out;
    if (name.empty()) return out;
    for (const auto& document : state.workspace.documents()) {
        const auto cached = state.open_documents.find(document.uri);
        if (cached == state.open_documents.end()) continue;
        const std::string_view text = cached->second;
        if (!holds(text, name)) continue;
        for_each_code(document, text, [&](ByteRange code, CodeSource source) {
            read_code(plugin, document.uri, text, code, source, name, out, holds, wanted);
        });
    }
    sort_by_place(out);
    return out;
}

}  // namespace

std::vector<CodeText> code_texts(const tolm_core::document::Document& document, std::string_view text) {
    if (tolm_core::is_script_file(document.uri)) return {{ByteRange{0, text.size()}, CodeSource::Script}};
    std::vector<CodeText> out;
    const auto extents = passage_extent::passage_extents(text, document);
    for (std::size_t i = 0; i < document.passages.size() && i < extents.size(); ++i) {
        const auto& passage = document.passages[i];
        if (passage.is_stylesheet_passage() || passage.is_metadata_passage()) continue;
        // The body starts on the line after the header.
        std::size_t start = passage_extent::header_line(text, extents[i].start).end;
        if (start < text.size() && text[start] == '\r') ++start;
        if (start < text.size() && text[start] == '\n') ++start;
        out.push_back({ByteRange{std::min(start, extents[i].end), extents[i].end},
                       passage.is_script_passage() ? CodeSource::Script : CodeSource::Body});
    }
    return out;
}

std::vector<NameInCode> find(const state::ServerStateInner& state, const tolm_formats::plugin::FormatPlugin& plugin,
                             std::string_view name) {
    return find_strings(state, plugin, name, may_hold, [&](const tolm_formats::plugin::CodeString& found) {
        return found.value == name && !found.never;
    });
}

std::vector<NameInCode> calls_left(const state::ServerStateInner& state,
                                   const tolm_formats::plugin::FormatPlugin& plugin, std::string_view name,
                                   const DocumentEdits& edits) {
    std::vector<NameInCode> out;
    if (name.empty()) return out;
    const auto calls = [&](const tolm_formats::plugin::CodeString& found) {
        return !found.markup_as_text && found.value.find("<<") != std::string::npos &&
               plugin.markup_calls_macro(found.value, name);
    };
    for (const auto& document : state.workspace.documents()) {
        const auto cached = state.open_documents.find(document.uri);
        if (cached == state.open_documents.end()) continue;
        const std::string_view text = cached->second;
        std::vector<ContentEdit> made;
        if (const auto list = edits.find(document.uri); list != edits.end()) made = list->second;
        std::sort(made.begin(), made.end(),
                  [](const ContentEdit& a, const ContentEdit& b) { return a.bytes.start < b.bytes.start; });
        if (!may_still_call(text, {0, text.size()}, name, made)) continue;
        for_each_code(document, text, [&](ByteRange code, CodeSource source) {
            if (!may_still_call(text, code, name, made)) return;
            const std::string_view part = text.substr(code.start, code.length());
            std::vector<tolm_formats::plugin::CodeString> found = plugin.code_strings(part, source);
            std::erase_if(found, [&](const auto& string) { return !calls(string); });
            // The edits of this code, and those within each calling string
            // (strings may nest: an attribute's value and a literal of its
            // code), by their index there.
            const auto from = [](std::span<const ContentEdit> list, std::size_t at) {
                return static_cast<std::size_t>(
                    std::lower_bound(list.begin(), list.end(), at,
                                     [](const ContentEdit& e, std::size_t start) { return e.bytes.start < start; }) -
                    list.begin());
            };
            const std::size_t begin = from(made, code.start);
            const std::span<const ContentEdit> here(made.data() + begin, from(made, code.end) - begin);
            std::vector<std::pair<std::size_t, std::size_t>> within(found.size());
            std::vector<bool> inside(here.size(), false);
            for (std::size_t i = 0; i < found.size(); ++i) {
                const ByteRange content{code.start + found[i].content.start, code.start + found[i].content.end};
                const std::size_t first = from(here, content.start);
                std::size_t last = first;
                while (last < here.size() && here[last].bytes.end <= content.end) inside[last++] = true;
                within[i] = {first, last};
            }
            // The code with every such edit made, read once; each string an
            // edit reaches is looked for where it then stands.
            std::string after;
            std::vector<std::ptrdiff_t> growth(here.size() + 1, 0);  // the length change of the edits before each
            std::size_t copied = code.start;
            bool any = false;
            for (std::size_t e = 0; e < here.size(); ++e) {
                growth[e + 1] = growth[e];
                if (!inside[e]) continue;
                any = true;
                after.append(text.substr(copied, here[e].bytes.start - copied));
                after.append(here[e].text);
                copied = here[e].bytes.end;
                growth[e + 1] += static_cast<std::ptrdiff_t>(here[e].text.size()) -
                                 static_cast<std::ptrdiff_t>(here[e].bytes.length());
            }
            std::map<std::pair<std::size_t, std::size_t>, std::string> values;
            if (any) {
                after.append(text.substr(copied, code.end - copied));
                for (auto& string : plugin.code_strings(after, source)) {
                    values.emplace(std::pair{string.content.start, string.content.end}, std::move(string.value));
                }
            }
            for (std::size_t i = 0; i < found.size(); ++i) {
                const auto [first, last] = within[i];
                if (first != last) {
                    const ByteRange content = found[i].content;
                    const auto start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(content.start) + growth[first]);
                    const auto end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(content.end) + growth[last]);
                    const auto value = values.find({start, end});
                    if (value != values.end() && !plugin.markup_calls_macro(value->second, name)) continue;
                }
                out.push_back(place_of(document.uri, text, code, source, found[i]));
            }
        });
    }
    sort_by_place(out);
    return out;
}

std::vector<NameInCode> find_if(const state::ServerStateInner& state, const tolm_formats::plugin::FormatPlugin& plugin,
                                std::string_view name,
                                const std::function<bool(const tolm_formats::plugin::CodeString&)>& wanted) {
    return find_strings(state, plugin, name, may_call, wanted);
}

std::vector<std::optional<NameInCode>> strings_around(const state::ServerStateInner& state,
                                                      const tolm_formats::plugin::FormatPlugin& plugin,
                                                      const std::string& uri, std::span<const ByteRange> bytes) {
    std::vector<std::optional<NameInCode>> out(bytes.size());
    const auto* document = state.workspace.get_document(uri);
    const auto cached = state.open_documents.find(uri);
    if (!document || cached == state.open_documents.end()) return out;
    const std::string_view text = cached->second;
    for_each_code(*document, text, [&](ByteRange code, CodeSource source) {
        std::optional<std::vector<tolm_formats::plugin::CodeString>> strings;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (out[i] || bytes[i].start < code.start || bytes[i].end > code.end) continue;
            if (!strings) strings = plugin.code_strings(text.substr(code.start, code.length()), source);
            for (const auto& found : *strings) {
                auto place = place_of(uri, text, code, source, found);
                if (place.content.start <= bytes[i].start && bytes[i].end <= place.content.end &&
                    !(place.content == bytes[i])) {
                    out[i] = std::move(place);
                    break;
                }
            }
        }
    });
    return out;
}

std::string written(const NameInCode& place, std::string_view value) {
    tolm_formats::plugin::CodeString form;
    form.quote = place.quote;
    form.form = place.form;
    form.attribute_quote = place.attribute_quote;
    return tolm_formats::plugin::written_content(form, value);
}

std::optional<std::string> rewritten(const tolm_formats::plugin::FormatPlugin& plugin, const NameInCode& place,
                                     std::string_view new_name) {
    std::string content = written(place, new_name);
    // The code as it reads once the string holds the new name.
    std::string code(place.text.substr(place.code.start, place.code.length()));
    const std::size_t at = place.content.start - place.code.start;
    code.replace(at, place.content.length(), content);
    for (const auto& found : plugin.code_strings(code, place.source)) {
        if (found.content.start == at && found.content.end == at + content.size() && found.value == new_name) {
            return content;
        }
    }
    return std::nullopt;
}

std::string places_named(const state::ServerStateInner& state, const std::vector<NameInCode>& places) {
    // How many places are named.
    constexpr std::size_t kNamed = 3;
    std::string named;
    for (std::size_t i = 0; i < places.size() && i < kNamed; ++i) {
        named += (i == 0 ? "" : ", ") + where(state, places[i]);
    }
    if (places.size() > kNamed) named += " and " + std::to_string(places.size() - kNamed) + " more";
    return named;
}

std::string where(const state::ServerStateInner& state, const NameInCode& place) {
    return where(state, place.uri, place.text, place.content.start);
}

std::string where(const state::ServerStateInner& state, const std::string& uri, std::string_view text,
                  std::size_t offset) {
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
    const auto file = uri::path_below_root(uri, state.workspace.root);
    return file.value_or(uri) + ":" + std::to_string(line);
}

}  // namespace tolm_server::handlers::helpers::names_in_code
