// Attribute values as the browser reads them, and names written into them.
#include "core/html_text.hpp"

#include <gtest/gtest.h>

namespace tolm_core::html_text {
namespace {

TEST(HtmlText, ReferencesDecodeAsTheBrowserReadsThem) {
    struct Case {
        const char* written;
        const char* read;
    };
    const Case cases[] = {
        {"Plain", "Plain"},
        {"Say &quot;hi&quot;", "Say \"hi\""},
        {"Bob&#39;s &apos;Den&apos;", "Bob's 'Den'"},
        {"&lt;b&gt; &amp;amp;", "<b> &amp;"},
        {"&#x1F600; &#233;&#xE9;", "\xF0\x9F\x98\x80 \xC3\xA9\xC3\xA9"},
        {"&#0; &#xD800; &#99999999999;", "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD"},
        // Not references: left as written.
        {"R&D & &unknown; &# &#; &#x; &#12 &", "R&D & &unknown; &# &#; &#x; &#12 &"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_references(c.written), c.read) << c.written;
}

TEST(HtmlText, EscapedValuesReadBack) {
    for (const char* name : {"Cellar", "Say \"hi\"", "It's \"both\"", "R&D", "&quot; as text", "Back\\slash [1]"}) {
        for (const char quote : {'"', '\''}) {
            const std::string value = escape_attribute_value(name, quote);
            EXPECT_EQ(value.find(quote), std::string::npos) << value;
            EXPECT_EQ(decode_references(value), name) << value;
        }
    }
    EXPECT_EQ(escape_attribute_value("It's \"both\" & more", '"'), "It's &quot;both&quot; &amp; more");
    EXPECT_EQ(escape_attribute_value("It's \"both\"", '\''), "It&#39;s \"both\"");
}

}  // namespace
}  // namespace tolm_core::html_text
