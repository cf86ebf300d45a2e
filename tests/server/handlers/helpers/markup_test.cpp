// Documentation for a client that prefers plain text: the words of the
// Markdown the server writes, without its markup.
#include "server/handlers/helpers/markup.hpp"

#include <gtest/gtest.h>

namespace tolm_server::handlers::helpers::markup {
namespace {

TEST(PlainText, DropsMarkupAndKeepsTheWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"**Hall**\n\nLinks: 2 | Tags: none", "Hall\n\nLinks: 2 | Tags: none"},
        {"**Block macro** `<<if>>`\n\nClose with `<</if>>`.", "Block macro <<if>>\n\nClose with <</if>>."},
        // Code keeps what would be markup elsewhere.
        {"**`**` Operator**", "** Operator"},
        {"**`*` Unordered List Item**\n\nCreates a `<li>` in a `<ul>`.",
         "* Unordered List Item\n\nCreates a <li> in a <ul>."},
        {"`` a ` b ``", "a ` b"},
        {"`State.temporary.*`", "State.temporary.*"},
        {"*Container* — has a body", "Container — has a body"},
        {"{}\n\n*Referenced by* `Start, Hall`", "{}\n\nReferenced by Start, Hall"},
        {"***both***", "both"},
        // Escapes, headings and fenced code.
        {"a \\*literal\\* star and a path C:\\Users", "a *literal* star and a path C:\\Users"},
        {"# Title\n### Sub title\n#hashtag", "Title\nSub title\n#hashtag"},
        {"```js\nlet **x** = `y`;\n```\nafter", "let **x** = `y`;\nafter"},
        // Not markup: lists, rules, unmatched or spaced stars, temporary
        // variables, an unclosed backtick.
        {"- `$o.a`\n- `$o.b`\n- … and 5 more", "- $o.a\n- $o.b\n- … and 5 more"},
        {"Written in: Start\n\n---\n\n_t is temporary", "Written in: Start\n\n---\n\n_t is temporary"},
        {"5 * 3 * 2 and **unclosed", "5 * 3 * 2 and **unclosed"},
        {"* item\n** item", "* item\n** item"},
        {"**_gold** `story`", "_gold story"},
        {"a ` lone backtick", "a ` lone backtick"},
        {"", ""},
        {"ends with a line break\n", "ends with a line break\n"},
    };
    for (const auto& [markdown, plain] : cases) EXPECT_EQ(plain_text(markdown), plain) << markdown;
}

TEST(PlainText, ContentCarriesTheKind) {
    EXPECT_EQ(content("**x**", Markup::Markdown), (nlohmann::json{{"kind", "markdown"}, {"value", "**x**"}}));
    EXPECT_EQ(content("**x**", Markup::PlainText), (nlohmann::json{{"kind", "plaintext"}, {"value", "x"}}));
}

}  // namespace
}  // namespace tolm_server::handlers::helpers::markup
