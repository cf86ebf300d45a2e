#pragma once
// The strings that the HTML of a passage body holds, in every format: the
// JavaScript of an element's event-handler attributes ("onclick", any
// attribute whose name begins with "on"), which the browser runs when the
// event comes, and the values of the attributes a format reads as names.
// The browser decodes an attribute value's character references before
// anything reads it, so "story.show(&quot;Hall&quot;)" holds the string
// "Hall".
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/span.hpp"
#include "formats/plugin/format_plugin.hpp"
#include "formats/sugarcube/parser/html_tag.hpp"

namespace tolm_formats::plugin {

using HtmlStartTag = sugarcube::parser::html_tag::StartTag;
using HtmlAttribute = sugarcube::parser::html_tag::Attribute;

// Marks, among the strings of a piece of JavaScript (positions in `code`),
// those that the format's own code always reads as passage names.
using MarkCertain = std::function<void(std::string_view code, std::vector<CodeString>& strings)>;

// The parts of [0, size) that none of `code` covers, in order.
std::vector<tolm_core::ByteRange> outside(std::vector<tolm_core::ByteRange> code, std::size_t size);

// The start tags of `text` that lie wholly inside `markup` (ranges of
// `text` where the format's markup stands, not its code; those that touch
// count as one), in text order. HTML comments hold none.
std::vector<HtmlStartTag> start_tags(std::string_view text, std::vector<tolm_core::ByteRange> markup);

// The string literals of the JavaScript of the tags' event-handler
// attributes, in text order, positions in the text the tags were read
// from. A string whose quote or content edge a character reference writes
// only in part is left out.
std::vector<CodeString> event_handler_strings(const std::vector<HtmlStartTag>& tags, const MarkCertain& mark = {});

// The value of an attribute as a string, its references decoded;
// none for an attribute without a value.
std::optional<CodeString> attribute_value(const HtmlAttribute& attribute);

}  // namespace tolm_formats::plugin
