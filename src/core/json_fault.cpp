/*
 * Finds where a text stops being JSON by running the nlohmann SAX parser over it with a handler
 * that keeps the error alone, and words that error for a person. first_fault gives a count of
 * bytes consumed and a cleaned description; syntax_problem takes those two with the text and adds
 * the position and a hint. The count is meaningful only with the very text it was taken from.
 * Nothing is kept between calls.
 */
#include "core/json_fault.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/json_sax.hpp"
#include "core/text.hpp"

namespace tolm_core::json_fault {

namespace {

// The last `shown` characters of `s`; before them an ellipsis stands for the rest.
std::string cut_short_before(std::string_view s, std::size_t shown) {
    std::size_t characters = 0;
    for (std::size_t i = s.size(); i-- > 0;) {
        if (text::is_utf8_continuation(static_cast<unsigned char>(s[i]))) continue;
        if (++characters > shown) return "\u2026" + std::string(s.substr(i + 1));
    }
    // Reached when the text has no more than `shown` characters: it comes back whole, with no
    // ellipsis.
    return std::string(s);
}

// Records where the reader stops; builds nothing.
struct FaultFinder : json_sax::AcceptingSax {
    std::optional<Fault> fault;
    // Returning false ends the parse, so the first error is the one that stays in `fault`.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        fault = Fault{position, reader_description(ex.what())};
        return false;
    }
};

}  // namespace

std::string shortened_description(std::string_view description) {
    static constexpr std::string_view kLastRead = "last read: '";
    const std::size_t from = description.find(kLastRead);
    if (from == std::string_view::npos) return std::string(description);
    const std::size_t start = from + kLastRead.size();
    // The last apostrophe is taken because the quoted text may hold apostrophes of its own. If the
    // opening one is the last, `end` falls before `start` and the description is returned
    // unchanged.
    const std::size_t end = description.rfind('\'');
    if (end == std::string_view::npos || end < start) return std::string(description);
    return std::string(description.substr(0, start)) +
           cut_short_before(description.substr(start, end - start), kShownCharacters) +
           std::string(description.substr(end));
}

std::string reader_description(std::string_view what) {
    const std::size_t col = what.find("column ");
    // The colon is sought only after "column ", so an earlier one cannot end the prefix. A message
    // without a position, such as "[json.exception.out_of_range.406] number overflow parsing
    // '1e999'", loses just its bracketed part.
    const std::size_t colon = col == std::string_view::npos ? what.npos : what.find(": ", col);
    if (colon != std::string_view::npos) {
        what.remove_prefix(colon + 2);
    } else if (const std::size_t bracket = what.find("] "); bracket != std::string_view::npos) {
        what.remove_prefix(bracket + 2);
    }
    return shortened_description(what);
}

std::string author_position(std::string_view text, std::size_t consumed) {
    const std::size_t at = consumed == 0 ? 0 : std::min(consumed - 1, text.size());
    const std::string_view before = text.substr(0, at);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t nl = before.rfind('\n');
    const std::string_view start = nl == std::string_view::npos ? before : before.substr(nl + 1);
    const std::size_t column = 1 + static_cast<std::size_t>(std::count_if(start.begin(), start.end(), [](char c) {
                                   return !text::is_utf8_continuation(static_cast<unsigned char>(c));
                               }));
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string syntax_problem(std::string_view text, std::size_t consumed, std::string_view description) {
    // "syntax error while parsing value - invalid literal; ..." gives "invalid literal; ...".
    if (const std::size_t dash = description.find(" - "); dash != std::string_view::npos) {
        description.remove_prefix(dash + 3);
    }
    std::string out = author_position(text, consumed) + ": this is not valid JSON (" + std::string(description) + ")";
    const std::size_t at = consumed == 0 ? 0 : std::min(consumed - 1, text.size());
    // At the end of the text `here` is a null character, which matches none of the hints below.
    const char here = at < text.size() ? text[at] : '\0';
    // Steps back over white space so that a comma is found even when it is apart from the bracket:
    // in "[1, ]" with `at` 4, `prev` becomes 3 and the byte before it is the comma.
    std::size_t prev = at;
    while (prev > 0 && is_json_space(text[prev - 1])) --prev;
    if (here == '/' || (here == '*' && prev > 0 && text[prev - 1] == '/')) {
        out += "; JSON has no comments";
    } else if ((here == '}' || here == ']') && prev > 0 && text[prev - 1] == ',') {
        out += "; JSON takes no comma before a closing } or ]";
    } else if (here == '\'') {
        out += "; JSON strings take double quotes";
    }
    return out + ".";
}

std::optional<Fault> first_fault(std::string_view text) {
    FaultFinder finder;
    // The result can be ignored: the handler accepts each value, so parse_error is what sets
    // `fault`. Strict mode also makes text after the value an error.
    nlohmann::json::sax_parse(text.begin(), text.end(), &finder, nlohmann::json::input_format_t::json,
                              /*strict=*/true, /*ignore_comments=*/false);
    return finder.fault;
}

}  // namespace tolm_core::json_fault
