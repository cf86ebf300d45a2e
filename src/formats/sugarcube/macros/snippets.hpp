#pragma once
// Snippet texts that completion inserts after a typed "<<".
//
// Stored snippets write each line break as the two characters backslash and
// n, and a literal dollar sign inside a placeholder as backslash and dollar
// (the snippet syntax's escape); `convert_snippet_newlines` turns the first
// into real line feeds and leaves the second alone.
#include <optional>
#include <string>
#include <string_view>

namespace tolm_formats::sugarcube::macros::snippets {

// The stored snippet of a built-in macro, or of `code` or `css`; none otherwise.
std::optional<std::string_view> macro_snippet(std::string_view name);

// The stored snippet with real line breaks; without one, a generic snippet
// with one tab stop, plus a body line and close tag when `has_body`.
std::string build_macro_snippet(std::string_view name, bool has_body);

// Replaces every backslash-n pair, left to right without overlaps, by a line feed.
std::string convert_snippet_newlines(std::string_view text);

}  // namespace tolm_formats::sugarcube::macros::snippets
