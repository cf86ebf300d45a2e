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
        // Every name of the standard's table, in the case it is written.
        {"Caf&eacute; &rsquo;&hellip; &AMP; &Eacute;", "Caf\xC3\xA9 \xE2\x80\x99\xE2\x80\xA6 & \xC3\x89"},
        {"&NotNestedGreaterGreater; &fjlig;", "\xE2\xAA\xA2\xCC\xB8 fj"},
        {"&EACUTE; &Hellip; &unknown; &amp ;", "&EACUTE; &Hellip; &unknown; & ;"},
        // Legacy names without ';': read unless '=' or a letter or digit follows.
        {"&amp &copy2 &copy= &copy; &copy- &lt", "& &copy2 &copy= \xC2\xA9 \xC2\xA9- <"},
        {"&notit; &notin; &not;it &noti", "&notit; \xE2\x88\x89 \xC2\xACit &noti"},
        {"&ampx &amp;x &AMPx &eacutex &eacute.", "&ampx &x &AMPx &eacutex \xC3\xA9."},
        // Names without a legacy form need their ';'.
        {"&hellip &rsquo", "&hellip &rsquo"},
        // Numeric ones, decimal and hexadecimal, with or without ';'.
        {"&#x1F600; &#233;&#xE9;&#XE9;", "\xF0\x9F\x98\x80 \xC3\xA9\xC3\xA9\xC3\xA9"},
        {"&#39 &#x27x &#233a", "' 'x \xC3\xA9" "a"},
        // 128-159 read as windows-1252 puts them; the five it leaves empty stay.
        {"&#128; &#x80; &#150; &#153; &#159;", "\xE2\x82\xAC \xE2\x82\xAC \xE2\x80\x93 \xE2\x84\xA2 \xC5\xB8"},
        {"&#129;&#x8D;&#157;", "\xC2\x81\xC2\x8D\xC2\x9D"},
        // Zero, surrogates and values past U+10FFFF read as U+FFFD.
        {"&#0; &#xD800; &#xDFFF; &#x110000; &#99999999999;",
         "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD"},
        // Not references: left as written.
        {"R&D & &# &#; &#x; &#xg; &", "R&D & &# &#; &#x; &#xg; &"},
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
