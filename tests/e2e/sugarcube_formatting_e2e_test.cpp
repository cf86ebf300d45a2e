// Formatting a SugarCube story over the real binary keeps the blanks at line
// ends that SugarCube reads or shows, as the story's version and settings
// make it read them. Each formatted story is judged by a reading of its own
// that follows SugarCube's code, quoted at each judge: what the player sees
// of every passage must be the same before and after.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "e2e_support.hpp"
#include "support/apply_edits.hpp"

using namespace tolm_test;

namespace {

std::string story_data(const std::string& version) {
    std::string out =
        ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\"";
    if (!version.empty()) out += ", \"format-version\": \"" + version + "\"";
    return out + "}\n\n";
}

struct Passage {
    std::string header;
    std::string body;
};

// The passages of a Twee text: a header line starting "::", then the body.
std::vector<Passage> passages_of(const std::string& text) {
    std::vector<Passage> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.rfind("::", 0) == 0) {
            out.push_back({line, ""});
        } else if (!out.empty()) {
            out.back().body += line + "\n";
        }
        at = end + 1;
    }
    return out;
}

// What `re` matches in `text` (its group `group`), in order, each with the
// index of the line it starts on.
std::vector<std::string> all_matches(const std::string& text, const std::regex& re, int group = 0) {
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
        const auto line = std::count(text.begin(), text.begin() + it->position(0), '\n');
        out.push_back(std::to_string(line) + ": " + (*it)[group].str());
    }
    return out;
}

// Where the rules of a SugarCube 2.36 passage stand, and which line breaks
// its <hr> tags take. Its horizontalRule parser:
//   match: "^----+$\\n?|<[Hh][Rr]\\s*/?>\\n?"
// (the wikifier's patterns are multiline): a line of four or more dashes is a
// rule only where the line ends right after them, and an <hr> written so
// takes the line feed that follows it at once, which shows no <br> then.
std::vector<std::string> rules_2_36(const std::string& body) {
    const auto multiline = std::regex::ECMAScript | std::regex::multiline;
    auto out = all_matches(body, std::regex("^----+$", multiline));
    for (auto& taken : all_matches(body, std::regex("<[Hh][Rr]\\s*/?>\\n"))) out.push_back("takes " + taken);
    return out;
}

// The same in SugarCube 2.37, whose horizontalRule parser is
//   match: "^----+\\s*$"
// and whose <hr> is an element like any other.
std::vector<std::string> rules_2_37(const std::string& body) {
    return all_matches(body, std::regex("^(----+)[ \\t]*$", std::regex::ECMAScript | std::regex::multiline), 1);
}

// What a passage tagged nobr is rendered from:
//   processed.replace(/^\n+|\n+$/g, "").replace(/\n+/g, " ")
// and so the body of a <<nobr>> macro.
std::string joined(const std::string& text) {
    return std::regex_replace(std::regex_replace(text, std::regex("^\\n+|\\n+$"), ""), std::regex("\\n+"), " ");
}

// What the player sees of a passage's HTML elements. SugarCube's htmlTag
// parser sets the start tag as written (`el.innerHTML = w.matchText`, every
// attribute value whole) and renders the contents into the element
// (`w.subWikify(el, terminator)`), where its lineBreak parser
//   match: "\\n|<[Bb][Rr]\\s*/?>", handler: ... createElement("br")
// turns each line feed into a <br>. A textarea's value is its text, which a
// <br> adds nothing to; a pre element shows its text as it stands, and a
// <br> as a line break, before which blanks show nothing, as at its end. In
// a joined passage a line feed is a space there.
std::vector<std::string> elements(const std::string& body, bool nobr) {
    const std::string text = nobr ? joined(body) : body;
    std::vector<std::string> out;
    const std::regex value("(\\w+)=\"([^\"]*)\"");
    for (const auto& v : all_matches(text, value, 2)) out.push_back("attribute " + v);
    const std::regex textarea("<textarea[^>]*>([^<]*)</textarea>");
    for (auto v : all_matches(text, textarea, 1)) {
        v.erase(std::remove(v.begin(), v.end(), '\n'), v.end());
        out.push_back("textarea " + v);
    }
    // Up to the end tag that ends the line: an element of the same name
    // inside nests.
    const std::regex pre("<(pre|div style=\"white-space: ?pre[^\"]*\")>([\\s\\S]*?)</(pre|div)>(\n| |$)");
    for (auto v : all_matches(text, pre, 2)) {
        v = std::regex_replace(v, std::regex("[ \\t]+(\\n|$)"), "$1");
        out.push_back("pre " + v);
    }
    return out;
}

// Formats the story's one file as an editor does, checks that formatting
// again changes nothing and that the server reads the same findings, and
// returns the formatted text.
std::string formatted(const std::string& text) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/story.tw", text);
    SyncServer server(dir, root);
    const std::string uri = uri_of(root + "/story.tw");
    server.open(uri, text);
    server.settle();
    const auto findings = [&] {
        std::vector<std::string> out;
        for (const auto& d : server.last(uri)) out.push_back(d["code"].dump() + d["message"].dump());
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto before = findings();
    const json doc = {{"textDocument", {{"uri", uri}}}};
    auto reply = server.client.request("textDocument/formatting", doc);
    EXPECT_TRUE(reply);
    const json edits = reply ? (*reply)["result"] : json();
    const std::string out = edits.is_array() ? apply_text_edits(text, edits) : text;
    server.change(uri, 2, json::array({{{"text", out}}}));
    server.settle();
    reply = server.client.request("textDocument/formatting", doc);
    EXPECT_TRUE(reply && (*reply)["result"].is_null()) << "formatting twice changes something";
    EXPECT_EQ(findings(), before);
    return out;
}

// Every passage of the formatted text reads as it did, by `judge`.
template <typename Judge>
void expect_same_reading(const std::string& text, const std::string& out, Judge judge) {
    const auto a = passages_of(text);
    const auto b = passages_of(out);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(judge(b[i]), judge(a[i]))
            << a[i].header << "\n--- before:\n" << a[i].body << "--- after:\n" << b[i].body;
    }
}

bool tagged_nobr(const Passage& p) { return p.header.find("[nobr]") != std::string::npos; }

// The body as rendered where a <<nobr>> body is joined first (the first such body).
std::string nobr_body_joined(const std::string& body) {
    const std::size_t open = body.find("<<nobr>>");
    const std::size_t close = body.find("<</nobr>>");
    if (open == std::string::npos || close == std::string::npos) return body;
    return body.substr(0, open) + joined(body.substr(open + 8, close - open - 8)) + body.substr(close + 9);
}

}  // namespace

// A rule of dashes with blanks after it is text before 2.37 (two em dashes)
// and a rule from 2.37 on; an <hr> followed by blanks keeps the line break
// after it before 2.37, which takes the break of a bare <hr>. Formatting
// keeps those blanks where the story's version reads them, and, where the
// story names no version, as earlier versions read them. Verbatim text reads
// no rule, and a passage SugarCube joins has no line break for a rule to end
// at or for an <hr> to take.
TEST(SugarCubeFormattingE2E, RulesKeepTheBlanksTheStorysVersionReads) {
    const std::string body =
        ":: Start\nBefore\n---- \n-----\t\na<hr> \nb<HR />  \nc<hr class=\"x\"> \nd\n\"\"\"\n---- \ne<hr> \n\"\"\"\n"
        "---\t \n----x \n\n"
        ":: Joined [nobr]\nx\n---- \ny<hr> \nz\n";
    const std::string tidy =
        ":: Start\nBefore\n----\n-----\na<hr>\nb<HR />\nc<hr class=\"x\">\nd\n\"\"\"\n----\ne<hr>\n\"\"\"\n"
        "---\n----x\n\n"
        ":: Joined [nobr]\nx\n----\ny<hr>\nz\n";
    const std::string kept =
        ":: Start\nBefore\n---- \n-----\t\na<hr> \nb<HR />  \nc<hr class=\"x\">\nd\n\"\"\"\n----\ne<hr>\n\"\"\"\n"
        "---\n----x\n\n"
        ":: Joined [nobr]\nx\n----\ny<hr>\nz\n";
    struct Case {
        std::string version;
        std::string expected;
        bool before_2_37;
    };
    for (const Case& c : {Case{"2.36.1", kept, true}, Case{"2.30.0", kept, true}, Case{"", kept, true},
                          Case{"2.37.3", tidy, false}}) {
        SCOPED_TRACE("format-version " + (c.version.empty() ? std::string("not named") : c.version));
        const std::string text = story_data(c.version) + body;
        const std::string out = formatted(text);
        EXPECT_EQ(out, story_data(c.version) + c.expected);
        expect_same_reading(text, out, [&](const Passage& p) {
            // Verbatim text is shown as it stands, no markup read in it.
            const std::string markup = std::regex_replace(p.body, std::regex("\"\"\"[^\"]*\"\"\""), "\"\"\"\"\"\"");
            const std::string read = tagged_nobr(p) ? joined(markup) : markup;
            return c.before_2_37 ? rules_2_36(read) : rules_2_37(read);
        });
    }
}

// Blanks before a line feed that SugarCube's HTML holds or shows stay: in
// an attribute value that runs over lines and in a textarea's value in any
// passage, and, where the line feeds are joined with a space (a passage
// tagged nobr, a <<nobr>> body, every passage under Config.passages.nobr),
// in a pre element and in an element styled "white-space: pre" (its own
// elements inside nest). Elsewhere, and in <<textarea>>, which is a macro,
// they go.
TEST(SugarCubeFormattingE2E, HtmlKeepsTheBlanksItHoldsOrShows) {
    const std::string elements_body =
        "<textarea>a  \nb</textarea>\n<textarea>\n   \nc</textarea>\n<input value=\"d  \ne\">\n"
        "<pre>f  \ng</pre>\n<div style=\"white-space: pre-wrap\">h \t\ni</div>\n"
        "<<textarea \"_t\" \"j\">> \n<span title=\"k\"> \n";
    const std::string in_passage =
        "<textarea>a  \nb</textarea>\n<textarea>\n   \nc</textarea>\n<input value=\"d  \ne\">\n"
        "<pre>f\ng</pre>\n<div style=\"white-space: pre-wrap\">h\ni</div>\n"
        "<<textarea \"_t\" \"j\">>\n<span title=\"k\">\n";
    const std::string joined_passage =
        "<textarea>a  \nb</textarea>\n<textarea>\n   \nc</textarea>\n<input value=\"d  \ne\">\n"
        "<pre>f  \ng</pre>\n<div style=\"white-space: pre-wrap\">h \t\ni</div>\n"
        "<<textarea \"_t\" \"j\">>\n<span title=\"k\">\n";
    // An element of the same name inside nests; blanks at the end of a pre
    // element's text show nothing.
    const std::string nested = "<div style=\"white-space:pre\"><div>l</div>m  \nn</div>\n";
    const std::string text = story_data("2.37.3") + ":: Start\n" + elements_body + "\n:: Joined [nobr]\n" +
                             elements_body + nested + "<pre>u  \n</pre>\n" +
                             "\n:: Macro\n<<nobr>>\n<pre>o  \np</pre>\n<</nobr>>\n<pre>q  \nr</pre>\n";
    const std::string out = formatted(text);
    EXPECT_EQ(out, story_data("2.37.3") + ":: Start\n" + in_passage + "\n:: Joined [nobr]\n" + joined_passage +
                       nested + "<pre>u\n</pre>\n" +
                       "\n:: Macro\n<<nobr>>\n<pre>o  \np</pre>\n<</nobr>>\n<pre>q\nr</pre>\n");
    expect_same_reading(text, out, [](const Passage& p) {
        return elements(nobr_body_joined(p.body), tagged_nobr(p));
    });

    // Under Config.passages.nobr every passage is joined.
    const std::string every = story_data("2.37.3") + ":: Start\n<pre>s  \nt</pre>\n\n"
                              ":: Setup [script]\nConfig.passages.nobr = true;\n";
    EXPECT_EQ(formatted(every), every);
}

// What the player sees of the HTML between "<html>" and "</html>", which
// SugarCube's verbatimHtml parser adds to the page as it stands (no line
// feed becomes a <br> there): a textarea's value whole, and a pre element's
// text, where blanks before a line feed show nothing. And of SugarCube's
// style markup "@@css;text@@" (its customStyle parser): its inlineCss helper
// reads the declarations "name:value;" or "name(value):" and the classes
// ".name;" at its start (none, or any of them in any order) onto a span,
// whose text
// is rendered as any markup, a line feed a <br>; where the declarations keep
// white space the blanks of its text show, but those before a <br>. In a
// joined passage a line feed is a space throughout.
std::vector<std::string> verbatim_html_and_styles(const std::string& body, bool nobr) {
    const std::string text = nobr ? joined(body) : body;
    const auto shown = [](const std::string& v) { return std::regex_replace(v, std::regex("[ \\t]+(\\n|$)"), "$1"); };
    std::vector<std::string> out;
    for (const auto& html : all_matches(text, std::regex("<html>([\\s\\S]*?)</html>"), 1)) {
        for (const auto& v : all_matches(html, std::regex("<textarea>([\\s\\S]*?)</textarea>"), 1)) {
            out.push_back("textarea " + v);
        }
        for (const auto& v : all_matches(html, std::regex("<pre>([\\s\\S]*?)</pre>"), 1)) out.push_back("pre " + shown(v));
        for (const auto& v : all_matches(html, std::regex("value=\"([^\"]*)\""), 1)) out.push_back("attribute " + v);
    }
    const std::regex style("@@((?:[ \\t]*[\\w-]+:[^;|\\n]+;|[\\w-]+\\([^)|\\n]+\\):|\\.[\\w-]+;)*)([\\s\\S]*?)@@");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), style); it != std::sregex_iterator(); ++it) {
        const bool keeps =
            std::regex_search((*it)[1].str(), std::regex("white-space(: ?|\\()(pre|pre-wrap|break-spaces)[;)]"));
        // Elsewhere HTML collapses each run of blanks to one space.
        const std::string v = shown((*it)[2].str());
        out.push_back("styled " + (keeps ? v : std::regex_replace(v, std::regex("[ \\t]+"), " ")));
    }
    return out;
}

// Blanks before a line feed inside a pre element written between "<html>"
// and "</html>", or inside style markup that keeps white space
// ("@@white-space:pre;…@@"), show where SugarCube joins the lines, and stay
// there; a textarea's value or an attribute value there holds them in any
// passage.
TEST(SugarCubeFormattingE2E, VerbatimHtmlAndStyleMarkupKeepTheBlanksTheyShow) {
    const std::string body =
        "<html><pre>a   \nb</pre><textarea>c  \nd</textarea><input value=\"o \np\"></html>\n"
        "@@white-space:pre;e   \nf@@\n"
        "@@color:red; white-space:pre-wrap;g \t\nh@@\n"
        "@@.note;i  \nj@@\n"
        "@@color:red;white-space(pre):q \nr@@\n"
        "@@white-space(pre):s \nt@@\n"
        "@@u  \nv@@\n";
    const std::string unjoined =
        "<html><pre>a\nb</pre><textarea>c  \nd</textarea><input value=\"o \np\"></html>\n"
        "@@white-space:pre;e\nf@@\n"
        "@@color:red; white-space:pre-wrap;g\nh@@\n"
        "@@.note;i\nj@@\n"
        "@@color:red;white-space(pre):q\nr@@\n"
        "@@white-space(pre):s\nt@@\n"
        "@@u\nv@@\n";
    const std::string joined_out =
        "<html><pre>a   \nb</pre><textarea>c  \nd</textarea><input value=\"o \np\"></html>\n"
        "@@white-space:pre;e   \nf@@\n"
        "@@color:red; white-space:pre-wrap;g \t\nh@@\n"
        "@@.note;i\nj@@\n"
        "@@color:red;white-space(pre):q \nr@@\n"
        "@@white-space(pre):s \nt@@\n"
        "@@u\nv@@\n";
    const std::string text = story_data("2.37.3") + ":: Start\n" + body + "\n:: Joined [nobr]\n" + body +
                             "\n:: Macro\n<<nobr>>\n@@white-space:pre;k  \nl@@\n<</nobr>>\n@@white-space:pre;m  \nn@@\n";
    const std::string out = formatted(text);
    EXPECT_EQ(out, story_data("2.37.3") + ":: Start\n" + unjoined + "\n:: Joined [nobr]\n" + joined_out +
                       "\n:: Macro\n<<nobr>>\n@@white-space:pre;k  \nl@@\n<</nobr>>\n@@white-space:pre;m\nn@@\n");
    expect_same_reading(text, out, [](const Passage& p) {
        return verbatim_html_and_styles(nobr_body_joined(p.body), tagged_nobr(p));
    });
}
