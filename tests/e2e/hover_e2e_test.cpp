// Hover over the real binary on a Harlowe, a SugarCube, a Chapbook and a
// format-less story: headers, the zones of a link, macros and closing tags,
// variables, properties, operators, globals, block markup, and null where
// nothing applies.
#include <gtest/gtest.h>

#include "e2e_support.hpp"

using namespace tolm_test;

namespace {

// The protocol position (UTF-16 column) `delta` bytes after the first `needle`.
json position_of(const std::string& text, const std::string& needle, std::size_t delta) {
    // The first match counts, so a needle must be long enough to be unique or to come first. A
    // missing one is reported without stopping, since fatal assertions cannot be used in a
    // function that returns a value.
    const std::size_t at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    const std::size_t offset = at + delta;
    // The search starts one byte before the offset, so a position on a newline still belongs to
    // the line that newline ends. Offset 0 is handled apart because subtracting one would wrap
    // around.
    const std::size_t line_start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    const std::size_t from = line_start == std::string::npos || offset == 0 ? 0 : line_start + 1;
    int line = 0, character = 0;
    for (std::size_t i = 0; i < from; ++i) line += text[i] == '\n';
    // Columns are UTF-16 units while the text is UTF-8. Continuation bytes add nothing, a lead
    // byte of 0xF0 or above starts a four-byte character that takes two units, and any other lead
    // byte counts one.
    for (std::size_t i = from; i < offset; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;
        character += c >= 0xF0 ? 2 : 1;
    }
    return {{"line", line}, {"character", character}};
}

// Puts a story on disk, runs a server over it until indexing is complete, and lets tests ask for
// hovers by a piece of text instead of coordinates. The directory passed in must outlive the
// object, so tests declare it first.
class Story {
public:
    Story(const TempDir& dir, const std::string& name, std::map<std::string, std::string> files)
        : files_(std::move(files)), root_(uri_of(dir.path + "/" + name)) {
        // The files are written before the server is created, so that its first indexing finds
        // them. This is why server_ is a pointer filled in the body and not a member built in the
        // initializer list.
        for (const auto& [file, text] : files_) write_file(std::filesystem::path(dir.path) / name / file, text);
        server_ = std::make_unique<IndexedServer>(dir, root_);
        // Waiting here means no hover is asked of a half-indexed story. The check is non-fatal
        // because fatal assertions cannot be used in a constructor.
        EXPECT_EQ(server_->wait_done(), kIndexingComplete) << name;
    }

    json hover(const std::string& file, const std::string& needle, std::size_t delta = 0) {
        return hover_at(file, position_of(files_.at(file), needle, delta));
    }
    // Takes a ready position, so it can also ask about a file that was never written; hover()
    // would throw on the lookup in files_.
    json hover_at(const std::string& file, const json& position) {
        auto reply = server_->client.request(
            "textDocument/hover", json{{"textDocument", {{"uri", root_ + "/" + file}}}, {"position", position}});
        EXPECT_TRUE(reply);
        if (!reply) return nullptr;
        // Without this check an error reply would come back as a null result, and the tests that
        // expect no hover would pass on it.
        EXPECT_FALSE(reply->contains("error")) << *reply;
        return (*reply)["result"];
    }
    // A null hover becomes an empty string, so a comparison with expected text fails with a
    // readable message instead of throwing on a null value.
    std::string markdown(const std::string& file, const std::string& needle, std::size_t delta = 0) {
        const json h = hover(file, needle, delta);
        if (h.is_null()) return "";
        EXPECT_EQ(h["contents"]["kind"], "markdown");
        return h["contents"]["value"];
    }

private:
    // The same text that was written to disk, kept so that needles are turned into positions in
    // exactly what the server read.
    std::map<std::string, std::string> files_;
    std::string root_;
    std::unique_ptr<IndexedServer> server_;
};

// The range from `from` to `to` bytes after the first `needle`.
json span_of(const std::string& text, const std::string& needle, std::size_t from, std::size_t to) {
    // Both offsets count from the start of the needle and the end is exclusive: for "|Hub", 1 to 4
    // covers the name without the bar.
    return json{{"start", position_of(text, needle, from)}, {"end", position_of(text, needle, to)}};
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(HoverE2E, SugarCubeStory) {
    TempDir dir;
    const std::string text =
        ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\"}\n\n"
        ":: StoryInit\n<<set $gold to 0>><<set $player to {hp: 3, mp: 1}>>\n\n"
        ":: Start\n!! The camp\n<<if $gold gt 2>>Rich<</if>> <<print $player.hp>> [[Go on|Hub]] $gold\n\n"
        ":: Hub [camp night]\n<<print $gold>> and plain prose here\n\n"
        ":: Side\n<<else>> [[Hub]]\n\n"
        ":: Script [script]\nState.variables.gold = 1;\nUIBar.destroy();\n";
    // The expected counts can be checked by hand. StoryInit sets $gold and Script writes it
    // through State.variables.gold; it is read twice in Start, in the condition and at the end of
    // the line, and once in Hub.
    Story story(dir, "sc", {{"story.tw", text}});

    // Header: tags, incoming sources; the special label of a format passage.
    const json hub = story.hover("story.tw", ":: Hub", 4);
    // Start links here through "[[Go on|Hub]]" and Side through "[[Hub]]". Side is named first
    // although Start comes earlier in the text. Hub itself holds no link and one variable.
    EXPECT_EQ(hub["contents"]["value"], "**Hub**\n\nLinks: 0 | Variables: 1 | Tags: camp, night | Incoming: 2 (Side, Start)");
    EXPECT_EQ(hub["range"], span_of(text, ":: Hub", 3, 6));
    // rfind with position 0 can match only at the very start, so comparing with 0 is a prefix
    // test. It is used wherever the rest of the hover is not pinned.
    EXPECT_EQ(story.markdown("story.tw", ":: StoryInit").rfind("**StoryInit**\n**Special passage** — Startup\n\n", 0), 0u);

    // The three zones of a bar link.
    const json display = story.hover("story.tw", "Go on", 1);
    EXPECT_EQ(display["contents"]["value"], "**Link display text**\n\n`Go on`\n\nLinks to passage `Hub`");
    EXPECT_EQ(display["range"], span_of(text, "Go on", 0, 5));
    const json target = story.hover("story.tw", "|Hub", 2);
    EXPECT_EQ(target["contents"]["value"].get<std::string>().rfind("**Hub**\n\nstory.tw\nLinks out: 0 | Incoming: 2", 0), 0u)
        << target;
    EXPECT_EQ(target["range"], span_of(text, "|Hub", 1, 4));
    const json whole = story.hover("story.tw", "[[Go on");
    // On the opening brackets the answer is the target's text, but the range grows to the whole
    // link: 2 + 5 + 1 + 3 + 2 = 13 bytes for "[[Go on|Hub]]".
    EXPECT_EQ(whole["contents"], target["contents"]);
    EXPECT_EQ(whole["range"], span_of(text, "[[Go on", 0, 13));

    // Macros: the container note, a clause outside its container, a closing tag.
    const std::string if_hover = story.markdown("story.tw", "<<if", 2);
    EXPECT_EQ(if_hover.rfind("**`<<if>>`**\n\n", 0), 0u) << if_hover;
    EXPECT_TRUE(contains(if_hover, "Close with `<</if>>`.")) << if_hover;
    EXPECT_TRUE(contains(story.markdown("story.tw", "<<else", 2), "**Container violation**: must be inside <<if>>"));
    const json close = story.hover("story.tw", "<</if>>", 3);
    EXPECT_EQ(close["contents"]["value"], "**`<</if>>`** `Close tag`\n\nCloses the `<<if>>` block.");
    EXPECT_EQ(close["range"], span_of(text, "<</if>>", 0, 7));

    // Variable, property, operator, global, heading.
    EXPECT_EQ(story.markdown("story.tw", "$gold\n\n:: Hub", 2),
              "**$gold** `story`\n\nWritten in: StoryInit, Script\nRead in 3 location(s)");
    // The closing ">>" in the needle picks the use in Start, not the "hp: 3" of the object
    // literal. The siblings come from that literal in StoryInit.
    EXPECT_EQ(story.markdown("story.tw", "hp>>"), "**hp** `Property of $player` (Object)\n\n**Siblings:** hp, mp");
    EXPECT_EQ(story.markdown("story.tw", "gt 2").rfind("**gt** `Operator`\n\n", 0), 0u);
    const json global = story.hover("story.tw", "UIBar", 1);
    // Only the presence of a hover and its range are checked, so the description of the global can
    // be reworded without touching this test.
    EXPECT_FALSE(global.is_null());
    EXPECT_EQ(global["range"], span_of(text, "UIBar", 0, 5));
    const json heading = story.hover("story.tw", "!! The", 1);
    EXPECT_EQ(heading["contents"]["value"], "**`!!` Heading** (`h2` tag)\n\nlevel 2 heading — subsection title");
    // Just the two marks are covered, not the heading's words.
    EXPECT_EQ(heading["range"], span_of(text, "!! The", 0, 2));

    // Nothing to explain, and a document the server never saw.
    EXPECT_TRUE(story.hover("story.tw", "plain prose").is_null());
    // Goes through hover_at because there is no stored text to search for this file.
    EXPECT_TRUE(story.hover_at("missing.tw", {{"line", 0}, {"character", 0}}).is_null());
}

TEST(HoverE2E, HarloweStory) {
    TempDir dir;
    const std::string text =
        ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FD\", \"format\": \"Harlowe\"}\n\n"
        ":: Start [intro]\n(set: $keys to 1)[[Open the door|Cellar]] (if: $keys > 0)[Cellar]\n\n"
        ":: Cellar\nDamp. $keys and $keys.\n";
    Story story(dir, "hl", {{"story.twee", text}});

    const json data = story.hover("story.twee", "StoryData");
    EXPECT_EQ(data["contents"]["value"].get<std::string>().rfind(
                  "**StoryData**\n**Special passage** — Metadata (Twine Core)\n\n", 0),
              0u)
        << data;
    // Variables counts mentions, not distinct names: $keys appears twice in Cellar. Incoming
    // counts passages, so Start appears once although it names Cellar both in a link and in a
    // hook.
    EXPECT_EQ(story.markdown("story.twee", ":: Cellar", 3),
              "**Cellar**\n\nLinks: 0 | Variables: 2 | Tags: none | Incoming: 1 (Start)");
    EXPECT_EQ(story.markdown("story.twee", "Open the door", 2),
              "**Link display text**\n\n`Open the door`\n\nLinks to passage `Cellar`");
    const json target = story.hover("story.twee", "|Cellar", 2);
    EXPECT_EQ(target["range"], span_of(text, "|Cellar", 1, 7));
    // A hook holding a passage name links to it; its three bytes of brackets
    // are not mistaken for "[[" and "]]".
    EXPECT_EQ(story.markdown("story.twee", "[Cellar]", 0).rfind("**Cellar**\n\nstory.twee\n", 0), 0u);
    // The needle first matches in Cellar, since Start has "$keys to" and "$keys >". The three
    // reads are the condition in Start and the two mentions in Cellar.
    EXPECT_EQ(story.markdown("story.twee", "$keys and", 1), "**$keys** `variable`\n\nWritten in: Start\nRead in 3 location(s)");
    EXPECT_TRUE(story.hover("story.twee", "Damp").is_null());
}

TEST(HoverE2E, ChapbookStory) {
    TempDir dir;
    const std::string text =
        ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FE\", \"format\": \"Chapbook\"}\n\n"
        ":: Start [intro]\n[javascript]\nstate.gold = 4;\n[/javascript]\n## Supplies\nYou have {{ state.gold }}. [[Nowhere]]\n"
        "[[Onward->Next]]\n\n"
        ":: Next\nStill {{ state.gold }}.\n\n"
        ":: Roll\n_r: random.d4\nscore: 1\n--\n[if _r === 1]\nOne, {score}.\n";
    Story story(dir, "cb", {{"story.tw", text}});

    // The cursor is on the colons, which already count as the header. Both links are counted,
    // including the one to a passage that does not exist.
    EXPECT_EQ(story.markdown("story.tw", ":: Start"),
              "**Start**\n**Special passage** — Start (Twine Core)\n\nLinks: 2 | Variables: 2 | Tags: intro | Incoming: 0");
    // The server tracks no Chapbook variable: none has a variable hover,
    // whatever its form.
    const std::pair<const char*, std::size_t> variables[] = {
        {"state.gold }}.", 6}, {"state.gold = 4", 0}, {"_r: random", 1}, {"_r === 1", 0}, {"score: 1", 2}, {"score}", 1},
    };
    // The needles cover an insert, a script assignment, a line of the variables section, a
    // condition and a single-brace insert.
    for (const auto& [needle, delta] : variables) EXPECT_TRUE(story.hover("story.tw", needle, delta).is_null()) << needle;
    EXPECT_EQ(story.markdown("story.tw", "Nowhere"), "**Broken link** — passage `Nowhere` does not exist");
    // The cursor is on the display text, yet this arrow link answers with the target passage,
    // unlike the bar links of the two stories above, which have a display zone of their own.
    EXPECT_EQ(story.markdown("story.tw", "Onward").rfind("**Next**\n\nstory.tw\nLinks out: 0 | Incoming: 1", 0), 0u);
    // Chapbook reads "#" as a heading, not as SugarCube's list marker: no
    // SugarCube markup text here.
    EXPECT_TRUE(story.hover("story.tw", "## Supplies").is_null());
    EXPECT_TRUE(story.hover("story.tw", "You have").is_null());
}

TEST(HoverE2E, StoryWithoutAFormat) {
    TempDir dir;
    // CRLF line ends and a character of two UTF-16 units before a link.
    const std::string text =
        ":: Start [first]\r\n! Welcome\r\n\xF0\x9F\x98\x80 [[Next]] and words\r\n\r\n:: Next\r\nThe end.\r\n";
    // With no StoryData in the text, nothing names a format. The hovers below show what is still
    // answered then.
    Story story(dir, "plain", {{"story.tw", text}});

    EXPECT_EQ(story.markdown("story.tw", "Start [first]", 1),
              "**Start**\n**Special passage** — Start (Twine Core)\n\nLinks: 1 | Variables: 0 | Tags: first | Incoming: 0");
    const json heading = story.hover("story.tw", "! Welcome");
    EXPECT_EQ(heading["contents"]["value"], "**`!` Heading** (`h1` tag)\n\nlevel 1 heading — main section title (largest)");
    EXPECT_EQ(heading["range"], range(1, 0, 1, 1));
    const json link = story.hover("story.tw", "Next]]");
    EXPECT_EQ(link["contents"]["value"].get<std::string>().rfind("**Next**\n\nstory.tw\n", 0), 0u) << link;
    // The emoji takes two units and the space one, so the link starts at column 3, not at byte 5,
    // and its eight characters end at 11. Without a bar or arrow, hovering the name covers the
    // whole link.
    EXPECT_EQ(link["range"], range(2, 3, 2, 11));
    EXPECT_TRUE(story.hover("story.tw", "and words").is_null());
}
