// The strings of Snowman's code: the string literals of the code of the
// template tags, each tag's code read on its own.
#include "formats/plugin/code_strings.hpp"
#include "formats/snowman/js_tokens.hpp"
#include "formats/snowman/snowman_plugin.hpp"

namespace tolm_formats::snowman {

std::vector<plugin::CodeString> SnowmanPlugin::code_strings(std::string_view text, plugin::CodeSource source) const {
    if (source == plugin::CodeSource::Script) return FormatPlugin::code_strings(text, source);
    std::vector<plugin::CodeString> out;
    for (const TemplateTag& tag : template_tags(text)) {
        const std::string_view code = text.substr(tag.code.start, tag.code.length());
        for (const js::Token& token : js::tokenize(code)) {
            if (token.kind != js::TokenKind::String && token.kind != js::TokenKind::Template) continue;
            const tolm_core::ByteRange literal{tag.code.start + token.start, tag.code.start + token.end};
            if (auto found = plugin::literal_string(text, literal)) out.push_back(std::move(*found));
        }
    }
    return out;
}

}  // namespace tolm_formats::snowman
