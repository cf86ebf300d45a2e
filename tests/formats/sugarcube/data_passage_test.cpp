// The passages HTML elements name with data-passage: in the StoryInterface's
// HTML, and in passage markup where SugarCube's tag reader makes them links.
#include "formats/sugarcube/parser/data_passage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/sugarcube/parser/body_parse.hpp"

namespace {

namespace dp = tolm_formats::sugarcube::parser::data_passage;
using tolm_formats::sugarcube::ast::ByteSpan;
using tolm_formats::sugarcube::ast::LinkInfo;
using tolm_formats::sugarcube::ast::PassageBodyKind;

// target|form, one per link, joined by "; ".
std::string render(const std::vector<LinkInfo>& infos) {
    std::string out;
    for (const auto& l : infos) {
        if (!out.empty()) out += "; ";
        out += l.target + "|" + std::to_string(l.form);
    }
    return out;
}

struct Case {
    std::string text;
    std::string expected;
};

// The data-passage links of a story passage's body.
std::string element_links(const std::string& body) {
    std::vector<LinkInfo> links = tolm_formats::sugarcube::parser::parse_passage_body(body, PassageBodyKind::Story).links;
    std::erase_if(links, [](const LinkInfo& l) { return l.form != 9; });
    return render(links);
}

TEST(DataPassage, InterfaceReferences) {
    const auto refs = dp::interface_refs("<a data-passage=\"Room\">x</a>");
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].target, "Room");
    EXPECT_FALSE(refs[0].label);
    EXPECT_EQ(refs[0].span, (ByteSpan{3, 22}));
    EXPECT_EQ(refs[0].is_dynamic, 0);

    const std::vector<Case> cases = {
        {"<b data-passage = 'B'><i data-passage=\"C\">", "B|7; C|7"},
        // The browser reads attribute names in any case, and bare values.
        {"<b DATA-Passage=Room><i data-init-Passage=\"Title\">", "Room|7; Title|7"},
        {"<b data-passage=\"\">", ""},
        {"<b data-passage>", ""},
        {"tail data-passage=\"X\"", ""},
        {"<!-- data-passage=\"X\" --><b data-passage=\"Y\">", "Y|7"},
        // The text is HTML: only "<!--" opens a comment, outside a tag, and
        // one that nothing closes hides the rest.
        {"/* <b data-passage=\"A\"> */ /% <b data-passage=\"B\"> %/", "A|7; B|7"},
        {"<<set $x to \"<!--\">><b data-passage=\"Gone\"> --> <b data-passage=\"C\">", "C|7"},
        {"<b title=\"<!--\" data-passage=\"D\"> <!-- <b data-passage=\"Gone\">", "D|7"},
        {"<!--><b data-passage=\"E\"><!---><b data-passage=\"F\"><!-- --!><b data-passage=\"G\">", "E|7; F|7; G|7"},
        // A tag whose value never closes is none.
        {"<b data-passage=\"Open", ""},
        // The browser decodes character references in the value.
        {"<b data-passage=\"Say &quot;hi&quot; &amp; &#39;go&#x27;\">", "Say \"hi\" & 'go'|7"},
        {"<b data-passage='R&D &unknown;'>", "R&D &unknown;|7"},
        {"<b data-passage='Caf&eacute; &rsquo;n&rsquo; &AMP;'>", "Caf\xC3\xA9 \xE2\x80\x99n\xE2\x80\x99 &|7"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(dp::interface_refs(c.text)), c.expected) << c.text;
    // The target's place is the value as written, white space at its ends left out.
    EXPECT_EQ(dp::interface_refs("<b data-passage=\" A&amp;B \">").at(0).target_span, (ByteSpan{18, 25}));
}

TEST(DataPassage, ElementsOfMarkupLinkWhereSugarCubeReadsTheirTags) {
    const std::vector<Case> cases = {
        {"<button data-passage='Next'>Go</button>", "Next|9"},
        {"<a DATA-Passage=\"Login\" data-setter=\"$in to true\">Log in</A>", "Login|9"},
        {"<area shape=rect data-passage=Map>", "Map|9"},
        {"<my-card data-passage=\"Card\"/>", "Card|9"},
        // A tag that ends in "/>" is void; a bare value keeps the '/'.
        {"<a data-passage=B/>go", "B/|9"},
        {"<a data-passage=\"Caf&eacute;\">x</a>", "Caf\xC3\xA9|9"},
        // The browser keeps an attribute's first value.
        {"<a data-passage=\"First\" Data-Passage=\"Second\">x</a>", "First|9"},
        // Inside markup and macro bodies.
        {"''<span data-passage=\"Bold\">x</span>''", "Bold|9"},
        {"<<link \"x\">><a data-passage=\"Body\">y</a><</link>>", "Body|9"},
        {"<<if $x>>\n|<a data-passage=\"Cell\">c</a>|\n<</if>>", "Cell|9"},
        // Inside an <svg>, its <a> elements only.
        {"<svg><a data-passage=\"Vector\"><text>v</text></a><image data-passage=\"Pic\"/>"
         "<rect data-passage=\"R\"/></svg>",
         "Vector|9"},
        // No link: media elements, empty or computed values, an element
        // whose closing tag is missing from the text that holds it, a tag
        // SugarCube's pattern does not read.
        {"<img data-passage=\"Pic\"><audio data-passage=\"Tune\"></audio>", ""},
        {"<a data-passage=\"\">x</a>", ""},
        {"<a @data-passage=\"$next\">x</a><a data-passage=\"X\" sc-eval:data-passage=\"$y\">x</a>", ""},
        {"<a data-passage=\"Open\">no end", ""},
        {"<<if $x>><a data-passage=\"Split\">x<</if>></a>", ""},
        {"<a x=\"1\"y=\"2\" data-passage=\"Tight\">x</a>", ""},
        // Nor where SugarCube reads no markup.
        {"<<script>>$('<a data-passage=\"Js\">x</a>')<</script>>", ""},
        {"\"\"\"<a data-passage=\"V\">x</a>\"\"\" <nowiki><a data-passage=\"N\">x</a></nowiki>", ""},
        {"{{{<a data-passage=\"C\">x</a>}}} /* <a data-passage=\"K\">x</a> */ <!-- <a data-passage=\"H\">x</a> -->", ""},
        {"<<print '<a data-passage=\"P\">x</a>'>>", ""},
        {"<<link [[Go|Next]]>><</link>><<set $a to '<a data-passage=\"S\">x</a>'>>", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(element_links(c.text), c.expected) << c.text;

    // The link's span is its attribute; the target's the value as written.
    const std::string body = "x <b data-passage=\" R&amp;D \">y</b>";
    const auto links = tolm_formats::sugarcube::parser::parse_passage_body(body, PassageBodyKind::Story).links;
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].target, " R&D ");
    EXPECT_EQ(links[0].span, (ByteSpan{5, 29}));
    EXPECT_EQ(links[0].target_span, (ByteSpan{20, 27}));
}

}  // namespace
