// Snippets for a client that does not expand them: the text each gives when
// every placeholder keeps its default.
#include "server/handlers/helpers/snippet_text.hpp"

#include <gtest/gtest.h>

namespace tolm_server::handlers::helpers::snippet_text {
namespace {

TEST(SnippetPlainText, DefaultsWithoutTabStopsOrEscapes) {
    const std::pair<const char*, const char*> cases[] = {
        {"set ${1:\\$var} to ${2:value}>>", "set $var to value>>"},
        {"if ${1:condition}>>\n$2\n<</if>>", "if condition>>\n\n<</if>>"},
        {"createaudiogroup \"${1::group}\">>", "createaudiogroup \":group\">>"},
        {"${1:outer ${2:inner} end}$0", "outer inner end"},
        {"${1|first,second|} ${2|a\\,b,c|}", "first a,b"},
        {"${3} and ${TM_FILENAME} and $TM_SELECTED_TEXT and ${NAME:fallback}", " and  and  and fallback"},
        {"\\} \\\\ \\$ \\n", "} \\ $ \\n"},
        // A "$" that starts nothing, and unfinished elements, stay as written.
        {"costs $ 5, 100$", "costs $ 5, 100$"},
        {"${1:never closed", "${1:never closed"},
        {"${1|no end", "${1|no end"},
        {"${", "${"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& [snippet, plain] : cases) EXPECT_EQ(plain_text(snippet), plain) << snippet;
}

}  // namespace
}  // namespace tolm_server::handlers::helpers::snippet_text
