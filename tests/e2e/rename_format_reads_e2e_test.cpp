// End to end: what the story format's own code fixes about a string decides
// what a rename does with it, in an editor that confirms annotated edits
// and in one that does not. A SugarCube link or button whose label is
// computed still names its passage in its second argument, and a
// backquoted argument that is one string literal is that string; the text
// of a link, a dialog's title, an element's id or selector and a macro's
// name are never passage names and are left alone; the strings the format
// always reads as a passage name (Dialog.wikiPassage, setPageElement, tags,
// the API inside an HTML event attribute, Config.passages.start, Snowman's
// window.story) are plain edits; link markup inside a SugarCube string of
// code is a link, and so is a macro there that names a passage. Every
// rename reads back, from a fresh start, as the same graph and findings,
// and renames back byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "one_file_story.hpp"

using tolm_test::replaced_all;

namespace {

using tolm_test::annotating_editor;
using tolm_test::OneFileStory;
using tolm_test::plain_editor;
using json = nlohmann::json;

// The names of the passages the story reports unreachable.
std::vector<std::string> unreachable(const OneFileStory& story) {
    std::vector<std::string> out;
    for (const auto& d : tolm_test::with_code(story.diagnostics(), "UnreachablePassage")) {
        out.push_back(d["message"].get<std::string>());
    }
    return out;
}

// What the story reads as: the edges of its graph and its findings, the
// passage name `old` read as `now` in them.
std::multiset<std::string> reading(OneFileStory& story, const std::string& old = "", const std::string& now = "") {
    const auto renamed = [&](std::string text) { return old.empty() ? text : replaced_all(text, old, now); };
    std::multiset<std::string> out;
    const json graph = story.graph();
    for (const auto& edge : graph["edges"]) {
        out.insert(renamed(edge["source"].get<std::string>()) + " -> " + renamed(edge["target"].get<std::string>()) +
                   " " + edge["edge_type"].dump());
    }
    for (const auto& d : story.diagnostics()) out.insert(d.value("code", "") + ": " + renamed(d["message"].get<std::string>()));
    return out;
}

struct Story {
    std::string what;
    std::string format;
    std::string version;
    std::string passages;
    // The passage renamed, the new name, and the story as the rename leaves
    // it: every editor gets plain edits.
    std::string old_name;
    std::string new_name;
    std::string expected;
};

// Renames in both editors, checks the plain edits against the story
// expected, then renames back from a fresh start.
void expect_plain_round_trip(const Story& c) {
    const std::string text = tolm_test::story_data(c.version, c.format) + c.passages;
    const std::string expected = tolm_test::story_data(c.version, c.format) + c.expected;
    for (const json& editor : {annotating_editor(), plain_editor()}) {
        const std::string what = c.what + (editor == plain_editor() ? " (plain editor)" : " (confirming editor)");
        OneFileStory story({{OneFileStory::kFile, text}}, OneFileStory::Opened::settled, editor);
        EXPECT_EQ(unreachable(story), std::vector<std::string>{}) << what;
        const json reply = story.rename(c.old_name, c.new_name);
        ASSERT_TRUE(reply.contains("result") && reply["result"].contains("changes")) << what << reply;
        EXPECT_FALSE(reply["result"].contains("changeAnnotations")) << what << reply;
        const std::string forth = tolm_test::apply_text_edits(text, reply["result"]["changes"][story.uri()]);
        EXPECT_EQ(forth, expected) << what << reply;

        OneFileStory fresh({{OneFileStory::kFile, forth}}, OneFileStory::Opened::settled, editor);
        EXPECT_EQ(unreachable(fresh), std::vector<std::string>{}) << what;
        EXPECT_EQ(reading(fresh), reading(story, c.old_name, c.new_name)) << what << forth;
        const json back = fresh.rename(c.new_name.substr(0, 3), c.old_name);
        ASSERT_TRUE(back.contains("result") && back["result"].contains("changes")) << what << back << forth;
        EXPECT_EQ(tolm_test::apply_text_edits(forth, back["result"]["changes"][fresh.uri()]), text) << what;
    }
}

// A link or button whose label is computed goes to its second argument, and
// a backquoted argument that is one string literal is that string.
TEST(RenameFormatReadsE2e, ComputedLabelsAndBackquotedLiteralsNamePassages) {
    const std::string start =
        ":: Start\n<<set $friend to \"Ann\">>\n<<link `\"Trust \" + $friend` \"Beta\">><</link>>\n"
        "<<button `\"Go\"` \"Gamma\">><</button>>\n<<include `\"Delta\"`>>\n<<link \"Away\" `'Zeta'`>><</link>>\n"
        "<<if $friend is \"Bob\">><<goto ` 'Epsilon' `>><</if>>\n\n";
    const std::string rest = ":: Beta\nB.\n\n:: Gamma\nG.\n\n:: Delta\nD.\n\n:: Epsilon\nE.\n\n:: Zeta\nZ.\n";
    // A name the quotes around it must escape, and the backquotes of a
    // backquoted expression too.
    struct Name {
        std::string name;
        std::string written;
    };
    const std::vector<Name> names = {{"Beta", "\"Beta `x` it's\""},
                                     {"Gamma", "\"Gamma `x` it's\""},
                                     {"Delta", "\"Delta \\`x\\` it's\""},
                                     {"Epsilon", "'Epsilon \\`x\\` it\\'s'"},
                                     {"Zeta", "'Zeta \\`x\\` it\\'s'"}};
    for (const auto& [name, written] : names) {
        const std::string new_name = name + " `x` it's";
        const std::string quoted = written.front() + name + written.front();
        std::string expected = replaced_all(start, quoted, written);
        expect_plain_round_trip({"SugarCube " + name, "SugarCube", "2.37.3", start + rest, name, new_name,
                                 expected + replaced_all(rest, ":: " + name + "\n", ":: " + new_name + "\n")});
    }
}

// Text the format never reads as a passage name is left alone: a rename of
// the passage Login changes only its header and its link, in every editor.
// The DOM looks elements up by class, tag and element names, never by a
// passage's.
TEST(RenameFormatReadsE2e, TextThatIsNeverAPassageNameIsLeftAlone) {
    const std::vector<Story> cases = {
        {"SugarCube", "SugarCube", "2.37.3",
         ":: Start\n<<link \"Login\" \"Email\">><</link>> <<button \"Login\">><</button>>\n"
         "<<link `\"Login\"`>><</link>> <<back \"Login\">> <<linkreplace \"Login\">>x<</linkreplace>>\n"
         "<<replace \"Login\">>x<</replace>> <<addclass \"body\" \"Login\">> <<audio \"Login\" play>>\n"
         "<<textbox \"$login\" \"\">> <<copy \"Login\">>\n"
         "<<run Dialog.setup(\"Login\", \"Login\")>> <<run $(\"Login\").addClass(\"Login\")>>\n"
         "<<script>>Macro.add(\"Login\", {handler() {}}); setPageElement(\"Login\", \"Email\");<</script>>\n"
         "<<run document.getElementsByClassName(\"Login\")>> <<run document.getElementsByTagName('Login')>>\n"
         "<<run document.getElementsByName(\"Login\")>> <<run document.body.classList.toggle(\"Login\", true)>>\n"
         "<<if document.body.classList.contains(\"Login\")>>x<</if>>\n"
         "[[Login]]\n\n:: Login\nL.\n\n:: Email\nE.\n\n"
         ":: Setup [script]\nfor (const el of document.getElementsByClassName('Login')) el.classList.remove('Login');\n"
         "$('p')[0].classList.add(\"Login\"); $('p')[0].classList.replace(\"Login\", \"Email\");\n",
         "Login", "Sign in", ""},
        {"Harlowe", "Harlowe", "3.3.9",
         ":: Start\n(link: \"Login\")[x] (link-repeat: \"Login\")[x] (link-reveal: \"Login\")[x]\n"
         "(cycling-link: \"Login\", \"Email\") (link-goto: \"Login\", \"Email\") (link-reveal-goto: 'Login', 'Email')[x]\n"
         "(seq-link: \"Login\", \"Email\") [[Login]] [[Email]]\n\n:: Login\nL.\n\n:: Email\nE.\n",
         "Login", "Sign in", ""},
    };
    for (Story c : cases) {
        // The header and the link markup name the passage; nothing else does.
        c.expected = replaced_all(replaced_all(c.passages, "[[Login]]", "[[Sign in]]"), ":: Login\n", ":: Sign in\n");
        expect_plain_round_trip(c);
    }
}

// The strings the format's code always reads as a passage name are plain
// edits in every editor, escaped for their quotes: SugarCube starts at the
// passage Config.passages.start names.
TEST(RenameFormatReadsE2e, StringsThatAlwaysNameAPassageArePlainEdits) {
    const std::vector<Story> cases = {
        {"SugarCube", "SugarCube", "2.37.3",
         ":: Start\n<<run Dialog.wikiPassage(\"Cellar\")>> <<run setPageElement(\"box\", \"Cellar\")>>\n"
         "<<if tags(\"Cellar\").includes(\"dark\")>>x<</if>>\n"
         "<span onclick=\"SugarCube.Engine.play('Cellar')\">Go</span> <a onclick=\"Story.get(&quot;Cellar&quot;)\">Get</a>\n"
         "[[Cellar]]\n\n:: Setup [script]\nif (!Config.passages.start) Config.passages.start = \"Cellar\";\n\n"
         ":: Cellar [dark]\nDark.\n",
         "Cellar", "Bob's \"Cellar\"", ""},
        {"Snowman", "Snowman", "2.1.1",
         ":: Start\n<% window.story.show(\"Cellar\") %> <%= window.story.render('Cellar') %>\n"
         "<% if (window.story.passage(\"Cellar\")) {} %> [[Cellar]]\n\n"
         ":: Setup [script]\nwindow.story.show(\"Cellar\");\nstory.passage('Cellar');\n\n:: Cellar\nDark.\n",
         "Cellar", "Bob's Cellar", ""},
    };
    for (Story c : cases) {
        c.expected = c.passages;
        // Each string takes the name escaped for its quote: in an attribute
        // value, escaped for the attribute too.
        c.expected = replaced_all(c.expected, "&quot;Cellar&quot;", "&quot;Bob's \\&quot;Cellar\\&quot;&quot;");
        c.expected = replaced_all(c.expected, "'Cellar'", c.format == "Snowman" ? "'Bob\\'s Cellar'"
                                                                                : "'Bob\\'s &quot;Cellar&quot;'");
        c.expected = replaced_all(c.expected, "\"Cellar\"", c.format == "Snowman" ? "\"Bob's Cellar\""
                                                                                  : "\"Bob's \\\"Cellar\\\"\"");
        c.expected = replaced_all(c.expected, "[[Cellar]]", "[[" + c.new_name + "]]");
        c.expected = replaced_all(c.expected, ":: Cellar", ":: " + c.new_name);
        expect_plain_round_trip(c);
    }
}

// SugarCube's <<print>> wikifies what it prints: link markup in a string
// of code is a link, an image link too, renamed escaped for the string.
TEST(RenameFormatReadsE2e, LinkMarkupInASugarCubeStringIsALink) {
    const std::string passages =
        ":: Start\n<<print \"[[Cellar]]\">> <<= '[[Down->Cellar]]'>>\n<<set $exit to \"[[Go|Cellar]]\">><<print $exit>>\n"
        "<<print \"[img[a.png][Cellar]]\">>\n\n:: Cellar\nDark.\n";
    const std::string expected =
        ":: Start\n<<print \"[[Bob's \\\"Cellar\\\"]]\">> <<= '[[Down->Bob\\'s \"Cellar\"]]'>>\n"
        "<<set $exit to \"[[Go|Bob's \\\"Cellar\\\"]]\">><<print $exit>>\n"
        "<<print \"[img[a.png][Bob's \\\"Cellar\\\"]]\">>\n\n:: Bob's \"Cellar\"\nDark.\n";
    expect_plain_round_trip({"SugarCube print", "SugarCube", "2.37.3", passages, "Cellar", "Bob's \"Cellar\"", expected});
}

// What <<print>> prints is wikified, macros and all: a macro that names a
// passage inside a string of code (stored by <<set>>, wikified by <<run>>,
// printed by <<print>> or <<=>>) includes, goes to or links to it, and a
// rename writes the name escaped for the argument's own quotes and for the
// string that holds them, however those quotes are written there.
TEST(RenameFormatReadsE2e, MacroMarkupInASugarCubeStringNamesItsPassage) {
    const std::string passages =
        ":: Start\n"
        "<<set _go to \"<<goto 'Cellar'>>\">><<print _go>>\n"
        "<<print '<<include \"Cellar\">>'>>\n"
        "<<set _link = `<<link \"Go\">><<replace \"#out\">><<include \"Cellar\">><</replace>><</link>>`>>"
        "<<print _link>><span id=\"out\"></span>\n"
        "<<= \"<<link 'Down' 'Cellar'>><</link>>\">> <<run $(\"#x\").wiki(\"<<goto \\\"Cellar\\\">>\")>>\n\n"
        ":: Cellar\nDark.\n";
    const std::string expected =
        ":: Start\n"
        "<<set _go to \"<<goto 'Bob\\\\'s \\\"Cellar\\\"'>>\">><<print _go>>\n"
        "<<print '<<include \"Bob\\'s \\\\\"Cellar\\\\\"\">>'>>\n"
        "<<set _link = `<<link \"Go\">><<replace \"#out\">><<include \"Bob's \\\\\"Cellar\\\\\"\">><</replace>><</link>>`>>"
        "<<print _link>><span id=\"out\"></span>\n"
        "<<= \"<<link 'Down' 'Bob\\\\'s \\\"Cellar\\\"'>><</link>>\">> "
        "<<run $(\"#x\").wiki(\"<<goto \\\"Bob's \\\\\\\"Cellar\\\\\\\"\\\">>\")>>\n\n"
        ":: Bob's \"Cellar\"\nDark.\n";
    expect_plain_round_trip({"SugarCube printed macros", "SugarCube", "2.37.3", passages, "Cellar", "Bob's \"Cellar\"",
                             expected});

    // Each of those strings holds a link to the passage, and each is a
    // broken link once it is gone.
    OneFileStory story({{OneFileStory::kFile, tolm_test::story_data("2.37.3") + passages}},
                       OneFileStory::Opened::settled, plain_editor());
    story.replace(":: Cellar\n", ":: Attic\n");
    std::set<std::string> places;
    for (const auto& d : tolm_test::with_code(story.diagnostics(), "BrokenLink")) {
        for (const auto& related : d["relatedInformation"]) places.insert(related["location"]["range"].dump());
    }
    EXPECT_EQ(places.size(), 5u) << story.diagnostics();
}

// A string inside a string inside a string: the name is escaped for the
// argument's quotes and the outer string's, and where the string between
// them would end, no editor gets the rename.
TEST(RenameFormatReadsE2e, APrintedMacroTheMiddleStringWouldEndIsRefused) {
    const std::string passages =
        ":: Start\n<<print \"<<print '<<goto \\\"Cellar\\\">>'>>\">> <<print \"<<print '[[Cellar]]'>>\">>\n\n"
        ":: Cellar\nDark.\n";
    expect_plain_round_trip({"SugarCube three strings", "SugarCube", "2.37.3", passages, "Cellar", "Wine Cellar",
                             ":: Start\n<<print \"<<print '<<goto \\\"Wine Cellar\\\">>'>>\">> "
                             "<<print \"<<print '[[Wine Cellar]]'>>\">>\n\n:: Wine Cellar\nDark.\n"});
    for (const json& editor : {annotating_editor(), plain_editor()}) {
        OneFileStory story({{OneFileStory::kFile, tolm_test::story_data("2.37.3") + passages}},
                           OneFileStory::Opened::settled, editor);
        for (const std::string new_name : {"Bob's", "Wine \"Cellar\""}) {
            const json reply = story.rename("Cellar", new_name);
            ASSERT_TRUE(reply.contains("error")) << reply;
            EXPECT_NE(reply["error"]["message"].get<std::string>().find("inside a string of the story's code"),
                      std::string::npos)
                << reply;
        }
    }
}

// A passage of many strings that hold links is read once for the strings
// around its links, not once a link: the rename answers at once.
TEST(RenameFormatReadsE2e, ManyLinksInStringsRenameAtOnce) {
    std::string start = ":: Start\n";
    for (int i = 0; i < 2000; ++i) {
        start += "<<set _a" + std::to_string(i) + " to \"[[x|Cellar]] <<include 'Cellar'>>\">>\n";
    }
    OneFileStory story({{OneFileStory::kFile, tolm_test::story_data("2.37.3") + start + "\n:: Cellar\nDark.\n"}},
                       OneFileStory::Opened::settled, plain_editor());
    const auto begun = std::chrono::steady_clock::now();
    const json reply = story.rename("Cellar", "Wine Cellar");
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(20));
    ASSERT_TRUE(reply.contains("result") && reply["result"].contains("changes")) << reply.dump().substr(0, 500);
    EXPECT_EQ(reply["result"]["changes"][story.uri()].size(), 4001u);
}

// Chapbook 1 reads a link with an empty text as a link to its target;
// Chapbook 2 shows it as it stands.
TEST(RenameFormatReadsE2e, ChapbookOneReadsLinksWithAnEmptyText) {
    const std::string passages = ":: Start\n[[->Cellar]] [[Cellar<-]] [[|Cellar]]\n\n:: Cellar\nDark.\n";
    const std::string expected = ":: Start\n[[->Wine Cellar]] [[Wine Cellar<-]] [[|Wine Cellar]]\n\n:: Wine Cellar\nDark.\n";
    expect_plain_round_trip({"Chapbook 1", "Chapbook", "1.2.3", passages, "Cellar", "Wine Cellar", expected});

    OneFileStory two({{OneFileStory::kFile, tolm_test::story_data("2.3.0", "Chapbook") + passages}},
                     OneFileStory::Opened::settled, plain_editor());
    EXPECT_EQ(unreachable(two).size(), 1u);
}

// A backslash in a new name is written escaped in the header, which reads
// it back.
TEST(RenameFormatReadsE2e, ABackslashInANewNameIsWrittenEscaped) {
    for (const std::string format : {"SugarCube", "Harlowe", "Chapbook", "Snowman"}) {
        const std::string version = format == "SugarCube" ? "2.37.3"
                                    : format == "Harlowe" ? "3.3.9"
                                    : format == "Chapbook" ? "2.3.0"
                                                           : "2.1.1";
        expect_plain_round_trip({format + " backslash", format, version, ":: Start\n[[Hall]]\n\n:: Hall\nH.\n", "Hall",
                                 "Hall a\\b", ":: Start\n[[Hall a\\b]]\n\n:: Hall a\\\\b\nH.\n"});
    }
}

}  // namespace
