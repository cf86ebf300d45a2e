// The strings of Snowman's code: the string literals of the code of the
// template tags, each tag's code read on its own, and those of the HTML
// around them: the JavaScript of event-handler attributes, and the
// data-passage values that Snowman's click handler shows as passages.
#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "formats/plugin/code_strings.hpp"
#include "formats/plugin/html_strings.hpp"
#include "formats/snowman/js_tokens.hpp"
#include "formats/snowman/snowman_plugin.hpp"

namespace tolm_formats::snowman {

namespace {

bool is_punct(std::string_view code, const js::Token& token, std::string_view text) {
    return token.kind == js::TokenKind::Punct && code.substr(token.start, token.end - token.start) == text;
}

bool is_name(std::string_view code, const js::Token& token, std::string_view text) {
    return token.kind == js::TokenKind::Name && code.substr(token.start, token.end - token.start) == text;
}

// The strings that are the whole first argument of story.show, story.render
// or story.passage (window.story's too): Snowman reads a string there as a
// passage's name.
void mark_passage_arguments(std::string_view code, std::vector<plugin::CodeString>& strings) {
    if (strings.empty()) return;
    const auto tokens = js::tokenize(code);
    for (std::size_t i = 0; i + 5 < tokens.size(); ++i) {
        if (!is_name(code, tokens[i], "story")) continue;
        if (i > 0 && is_punct(code, tokens[i - 1], ".") &&
            !(i > 1 && is_name(code, tokens[i - 2], "window") && (i == 2 || !is_punct(code, tokens[i - 3], ".")))) {
            continue;
        }
        if (!is_punct(code, tokens[i + 1], ".") || !is_punct(code, tokens[i + 3], "(")) continue;
        const auto& method = tokens[i + 2];
        if (!is_name(code, method, "show") && !is_name(code, method, "render") && !is_name(code, method, "passage")) {
            continue;
        }
        const auto& argument = tokens[i + 4];
        if (argument.kind != js::TokenKind::String && argument.kind != js::TokenKind::Template) continue;
        if (!is_punct(code, tokens[i + 5], ")") && !is_punct(code, tokens[i + 5], ",")) continue;
        for (auto& s : strings) {
            if (s.content.start == argument.start + 1 && s.content.end + 1 == argument.end) s.certain = true;
        }
    }
}

// The name that Snowman's click handler shows for a data-passage value the
// browser decoded: jQuery's data() reads "null" and JSON as no string, and
// the handler then unescapes what underscore's escape writes.
std::optional<std::string> shown_passage(std::string_view value) {
    if (value == "null") return std::nullopt;
    if (value.size() >= 2 && ((value.front() == '{' && value.back() == '}') ||
                              (value.front() == '[' && value.back() == ']'))) {
        return std::nullopt;
    }
    static constexpr std::array<std::pair<std::string_view, char>, 6> kEscapes = {{
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#x27;", '\''}, {"&#x60;", '`'}}};
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto escape = std::find_if(kEscapes.begin(), kEscapes.end(),
                                         [&](const auto& e) { return value.substr(i, e.first.size()) == e.first; });
        if (value[i] == '&' && escape != kEscapes.end()) {
            out.push_back(escape->second);
            i += escape->first.size() - 1;
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

}  // namespace

std::vector<plugin::CodeString> SnowmanPlugin::code_strings(std::string_view text, plugin::CodeSource source) const {
    if (source == plugin::CodeSource::Script) {
        // A script passage or file calls story's methods as a template does.
        auto out = plugin::script_strings(text);
        mark_passage_arguments(text, out);
        return out;
    }
    std::vector<plugin::CodeString> out;
    std::vector<tolm_core::ByteRange> code;
    for (const TemplateTag& tag : template_tags(text)) {
        code.push_back(tag.tag);
        const std::string_view tag_code = text.substr(tag.code.start, tag.code.length());
        std::vector<plugin::CodeString> strings;
        for (const js::Token& token : js::tokenize(tag_code)) {
            if (token.kind != js::TokenKind::String && token.kind != js::TokenKind::Template) continue;
            if (auto found = plugin::literal_string(tag_code, {token.start, token.end})) {
                strings.push_back(std::move(*found));
            }
        }
        mark_passage_arguments(tag_code, strings);
        for (auto& found : strings) {
            found.content = {found.content.start + tag.code.start, found.content.end + tag.code.start};
            out.push_back(std::move(found));
        }
    }
    const auto tags = plugin::start_tags(text, plugin::outside(code, text.size()));
    for (auto& found : plugin::event_handler_strings(tags, mark_passage_arguments)) out.push_back(std::move(found));
    for (const auto& tag : tags) {
        const auto* attribute = tag.attribute("data-passage");
        if (!attribute) continue;
        auto found = plugin::attribute_value(*attribute);
        if (!found) continue;
        auto shown = shown_passage(found->value);
        if (!shown) continue;
        found->value = std::move(*shown);
        // Snowman's click handler reads it on the links it writes itself.
        found->certain = tolm_core::text::equals_ignore_ascii_case(tag.name, "a");
        out.push_back(std::move(*found));
    }
    plugin::order_once(out);
    return out;
}

}  // namespace tolm_formats::snowman
