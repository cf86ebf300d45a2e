#pragma once
// A passage's name where the story's code holds it as a whole string, such
// as "(go-to: 'Cellar')" or "Engine.play('Cellar')": code that no link
// records reads it as a passage name while the story runs; and a macro's
// call written in a string that code hands to the wikifier. The story
// format's plugin tells which strings are code (`FormatPlugin::code_strings`);
// every indexed document is searched, script passages and `.js` files too.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/span.hpp"
#include "formats/plugin/format_plugin.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::helpers::names_in_code {

struct NameInCode {
    std::string uri;
    // The document's text.
    std::string_view text;
    // The string's bytes between its quotes, in the document's text.
    tolm_core::ByteRange content;
    char quote = '"';
    // How it is written: in code, or in an HTML attribute value.
    tolm_formats::plugin::StringForm form = tolm_formats::plugin::StringForm::Script;
    char attribute_quote = '\0';
    // The text the plugin read the string from (a passage body or the whole
    // file) and how it read it.
    tolm_core::ByteRange code;
    tolm_formats::plugin::CodeSource source = tolm_formats::plugin::CodeSource::Body;
    // The format's code always reads the string as a passage name.
    bool certain = false;
};

// A part of a document that holds code, and how the plugin reads it.
struct CodeText {
    tolm_core::ByteRange bytes;
    tolm_formats::plugin::CodeSource source = tolm_formats::plugin::CodeSource::Body;
};
// The parts of the document that hold code: a script file whole, else every
// passage body but those of stylesheets and the story's metadata.
std::vector<CodeText> code_texts(const tolm_core::document::Document& document, std::string_view text);

// Every string of the story's code whose value is `name`, by document URI,
// then in text order; none that the format never reads as a passage name.
std::vector<NameInCode> find(const state::ServerStateInner& state, const tolm_formats::plugin::FormatPlugin& plugin,
                             std::string_view name);

// Every string of the story's code that `wanted` takes, searched in the
// texts that hold `name` as written or may hold it escaped, by document URI,
// then in text order.
std::vector<NameInCode> find_if(const state::ServerStateInner& state, const tolm_formats::plugin::FormatPlugin& plugin,
                                std::string_view name,
                                const std::function<bool(const tolm_formats::plugin::CodeString&)>& wanted);

// What a rename writes in a document: the bytes it replaces, in the
// document's text, and the text written there.
struct ContentEdit {
    tolm_core::ByteRange bytes;
    std::string_view text;
};
using DocumentEdits = std::map<std::string, std::vector<ContentEdit>, std::less<>>;

// Every string of the story's code whose value, read as markup, calls the
// macro `name` ("$.wiki('<<glow>>')", a widget's argument "<<glow>>") and
// still would once `edits` are made, by document URI, then in text order;
// none printed with its markup escaped. Only the code that may hold such a
// call is read: a passage or script whose every "<<name" an edit rewrites,
// and that holds no escape or character reference, holds none; each text of
// code read is read at most twice, whatever the number of its strings.
std::vector<NameInCode> calls_left(const state::ServerStateInner& state,
                                   const tolm_formats::plugin::FormatPlugin& plugin, std::string_view name,
                                   const DocumentEdits& edits);

// For each of `bytes` of the document `uri`, in their order: the string of
// the story's code whose content holds those bytes and more than them, such
// as the string around the link in "(set: $exit to '[[Cellar]]')"; none
// when no string holds them. Each text of code is read once.
std::vector<std::optional<NameInCode>> strings_around(const state::ServerStateInner& state,
                                                      const tolm_formats::plugin::FormatPlugin& plugin,
                                                      const std::string& uri, std::span<const tolm_core::ByteRange> bytes);

// `value` as the string's content writes it: escaped for its quote, and for
// the attribute that holds it.
std::string written(const NameInCode& place, std::string_view value);

// What the string's content becomes so that it reads `new_name`: the name
// escaped for its quote (and the quote of the attribute that holds it). None when the plugin's reader, reading the code
// with that content in place, does not find there a string of that value.
std::optional<std::string> rewritten(const tolm_formats::plugin::FormatPlugin& plugin, const NameInCode& place,
                                     std::string_view new_name);

// Where the string stands for the author: the file's path relative to the
// workspace root (its URI when it lies elsewhere) and the 1-based line,
// "scripts/game.js:12".
std::string where(const state::ServerStateInner& state, const NameInCode& place);
// The first few of `places` as `where` names them, and how many more there
// are: "a.tw:3, lib.js:7, b.tw:1 and 2 more".
std::string places_named(const state::ServerStateInner& state, const std::vector<NameInCode>& places);
// The same for the byte `offset` of the text of the document `uri`.
std::string where(const state::ServerStateInner& state, const std::string& uri, std::string_view text,
                  std::size_t offset);

}  // namespace tolm_server::handlers::helpers::names_in_code
