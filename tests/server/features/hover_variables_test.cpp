// Hovers on variables, properties, operators, functions, templates and
// global objects, over stories parsed by the real plugins.
#include <gtest/gtest.h>

#include "hover_story.hpp"

namespace tolm_server::handlers::hover {
namespace {

using testing::HoverStory;
using testing::lsp_range;
using tolm_core::passage::StoryFormat;

// A null hover becomes an empty string, so a test can compare a missing hover with "" and a prefix
// check on it fails cleanly instead of throwing on the missing keys.
std::string markdown_of(const json& h) { return h.is_null() ? "" : h["contents"]["value"].get<std::string>(); }

// Expected as the tail of the temporary variable's hover, after the "---" rule, and compared in
// full, so the dash must match exactly.
constexpr const char* kTempDescription = "SugarCube temporary variable — scoped to the current passage";

// GoogleTest builds a fresh fixture for each test, so every test starts from a newly parsed story.
class HoverVariable : public ::testing::Test {
protected:
    void SetUp() override {
        story.add("story.tw",
                  ":: Init\n<<set $gold to 0>><<set $once to 1>>\n\n"
                  ":: Start\n<<print $gold>> <<if $gold gt 1>>rich<</if>> $gold <<print $once>>\n"
                  "/* $ghost is only in a comment */ <<set _t to 1>><<print _t + _t>>\n\n"
                  ":: Other\n<<set _t to 2>><<print _t>>\n\n"
                  ":: W1\n<<set $many to 1>>\n\n:: W2\n<<set $many to 1>>\n\n:: W3\n<<set $many to 1>>\n\n"
                  ":: W4\n<<set $many to 1>>\n\n:: W5\n<<set $many to 1>>\n\n:: W6\n<<set $many to 1>> $many\n");
    }
    HoverStory story{StoryFormat::SugarCube};
};

TEST_F(HoverVariable, RecordedReadsAndWrites) {
    // With the closing ">>" the needle skips the write in Init and first matches the print in
    // Start; two bytes on, the cursor is inside the name.
    const json gold = story.at("story.tw", "$gold>>", 2);
    // The three reads are the print, the condition of the if and the bare $gold in the prose.
    EXPECT_EQ(markdown_of(gold), "**$gold** `story`\n\nWritten in: Init\nRead in 3 location(s)");
    // "<<print " takes columns 0 to 7, so the five characters of $gold run from 8 to an exclusive
    // end of 13.
    EXPECT_EQ(gold["range"], lsp_range(4, 8, 4, 13));
    // The only write of a variable read once is no variable hover (the
    // surrounding macro explains itself); its read is.
    EXPECT_EQ(markdown_of(story.at("story.tw", "$once to", 1)).rfind("**`<<set>>`**", 0), 0u);
    EXPECT_EQ(markdown_of(story.at("story.tw", "$once>>", 1)),
              "**$once** `story`\n\nWritten in: Init\nRead in 1 location(s)");
    // Only the bare mention in W6 is followed directly by a line break. With six writing passages
    // the hover gives their number, where a single one is named.
    EXPECT_EQ(markdown_of(story.at("story.tw", "$many\n", 1)),
              "**$many** `story`\n\nWritten in 6 passages\nRead in 1 location(s)");
}

TEST_F(HoverVariable, TemporaryVariablesCountTheirOwnPassage) {
    // Five bytes on is the second _t of the sum. Both operands count as reads, while the write and
    // the read in Other are left out, because a temporary variable is counted per passage.
    EXPECT_EQ(markdown_of(story.at("story.tw", "_t + _t", 5)),
              std::string("**_t** `temporary`\n\nWritten in: Start\nRead in 2 location(s)\n\n---\n\n") +
                  kTempDescription);
    // Other's _t is written and read once there: no variable hover.
    EXPECT_EQ(markdown_of(story.at("story.tw", "_t>>\n\n:: W1")).rfind("**`<<print>>`**", 0), 0u);
}

TEST_F(HoverVariable, UnrecordedReferenceFromTheText) {
    // The needle lacks the sigil, yet the range must start at it: the cursor is at column 6 and
    // the range runs from 3 to 9.
    const json ghost = story.at("story.tw", "ghost", 2);
    EXPECT_EQ(markdown_of(ghost), "**$ghost** `story`\n\nNever written\nRead in 0 location(s)");
    EXPECT_EQ(ghost["range"], lsp_range(5, 3, 5, 9));
    EXPECT_EQ(markdown_of(story.at("story.tw", "$ghost")), markdown_of(ghost));
    EXPECT_TRUE(story.at("story.tw", "is only").is_null());
}

TEST(HoverTextReference, SigilsAndPaths) {
    // Snowman records no variable written in prose: every reference here is
    // read from the text.
    HoverStory story(StoryFormat::Snowman);
    story.add("h.tw", ":: Start\nSee $a.b-c.d and _tmp and x_y and $5 and $ab-cd.\n");
    // A hyphen belongs to the name inside a dotted path, so five bytes into "$a.b-c.d" still gives
    // the whole path, but directly after "$ab" it ends the name. An underscore within a word and a
    // digit after the dollar sign start no name.
    struct Case {
        const char* needle;
        std::size_t delta;
        const char* name;  // empty: no hover
    } cases[] = {
        {"$a.b", 0, "$a.b-c.d"},  {"$a.b", 5, "$a.b-c.d"}, {"_tmp", 2, "_tmp"},
        {"x_y", 1, ""},           {"$5", 0, ""},           {"$ab-cd", 1, "$ab"},
        {"$ab-cd", 4, ""},  // past the name: "-cd" is no part of it
    };
    for (const auto& c : cases) {
        const std::string text = markdown_of(story.at("h.tw", c.needle, c.delta));
        if (*c.name == '\0') {
            EXPECT_EQ(text, "") << c.needle << "+" << c.delta;
        } else {
            // Only the start of the text is compared, which leaves whatever follows "Never
            // written" open.
            EXPECT_EQ(text.rfind(std::string("**") + c.name + "** `variable`\n\nNever written", 0), 0u)
                << c.needle << "+" << c.delta << ": " << text;
        }
    }
}

class HoverSymbols : public ::testing::Test {
protected:
    void SetUp() override {
        story.add("story.tw",
                  ":: Script [script]\nfunction double(a, b) { return a * b; }\nvar either = () => 2;\n"
                  "Template.add(\"greeting\", function () { return \"hi\"; });\n\n"
                  ":: Start\n<<set $big to {a:1,b:2,c:3,d:4,e:5,f:6,g:7,h:8,i:9}>><<set $p to {hp: 1, mp: 2}>>\n"
                  "<<print $big.a>><<print $p.hp>><<print $p.hp>><<set $list to [1]>><<print $list.first>>\n"
                  "<<if $p.hp === 1 and $big.a gt 0>>ok<</if>><<print either(1)>><<print $list.first()>>\n"
                  "?greeting and ?nothing\n"
                  "State is here; x State\n"
                  "<<set $deep to {stats: {str: 1, dex: 2}}>><<print $deep.stats.str>>\n");
    }
    HoverStory story{StoryFormat::SugarCube};
};

TEST_F(HoverSymbols, PropertiesOfAVariablePath) {
    // The longer needle picks the property in "$big.a" rather than an earlier letter a. Of the
    // nine keys the hover lists eight and replaces i with an ellipsis.
    const json big = story.at("story.tw", "a>><<print $p", 0);
    EXPECT_EQ(markdown_of(big), "**a** `Property of $big` (Object)\n\n**Siblings:** a, b, c, d, e, f, g, h, …");
    EXPECT_EQ(big["range"], lsp_range(7, 13, 7, 14));
    EXPECT_EQ(markdown_of(story.at("story.tw", "hp>><<print $p.hp", 1)),
              "**hp** `Property of $p` (Object)\n\n**Siblings:** hp, mp");
    // Deeper in a path, the owner is the path before the property.
    EXPECT_EQ(markdown_of(story.at("story.tw", "str>>", 0)),
              "**str** `Property of $deep.stats` (Object)\n\n**Siblings:** str, dex");
    // A built-in method named as a property: no property hover (the
    // variable's hover, which covers the path, answers instead).
    EXPECT_EQ(markdown_of(story.at("story.tw", "first>>", 1)).rfind("**$list** `story`", 0), 0u);
}

TEST_F(HoverSymbols, OperatorsFunctionsAndTemplates) {
    const json strict = story.at("story.tw", "=== 1", 1);
    EXPECT_EQ(markdown_of(strict).rfind("**===** `Operator`\n\n", 0), 0u) << strict.dump();
    // The cursor is on the middle character, but the range covers all three, columns 11 to 14.
    EXPECT_EQ(strict["range"], lsp_range(8, 11, 8, 14));
    EXPECT_EQ(markdown_of(story.at("story.tw", "and $big", 1)).rfind("**and** `Operator`\n\n", 0), 0u);

    EXPECT_EQ(markdown_of(story.at("story.tw", "double", 2)),
              "**double** `Function` (2 params)\n\nDefined in `:: Script`");
    // Defined without a known parameter count, but a built-in name.
    EXPECT_EQ(markdown_of(story.at("story.tw", "either(1", 1)).rfind("**either** `Method`\n\nReturns one", 0), 0u);
    EXPECT_EQ(markdown_of(story.at("story.tw", "first()", 1)).rfind("**first** `Method`\n\nArray:", 0), 0u);

    // The deltas are the question mark, a letter inside the name and the place just after its last
    // letter, since "?greeting" is nine characters long. All three must give the same range.
    for (std::size_t delta : {0u, 4u, 9u}) {
        const json t = story.at("story.tw", "?greeting", delta);
        EXPECT_EQ(markdown_of(t), "**`?greeting`** `Template`") << delta;
        EXPECT_EQ(t["range"], lsp_range(9, 0, 9, 9)) << delta;
    }
    // No Template.add defines this name, so the question mark alone does not make a template.
    EXPECT_TRUE(story.at("story.tw", "?nothing", 1).is_null());
}

TEST_F(HoverSymbols, GlobalObjects) {
    // At the line start and further on; the range is the word.
    const json first = story.at("story.tw", "State is", 0);
    EXPECT_EQ(first["range"], lsp_range(10, 0, 10, 5));
    EXPECT_FALSE(markdown_of(first).empty());
    EXPECT_EQ(story.at("story.tw", "x State", 4)["range"], lsp_range(10, 17, 10, 22));

    // The guard stays alive to the end of the test because the plugin is used by reference through
    // the locked state.
    auto guard = story.inner->read();
    const auto& plugin = *guard->format_registry.get(StoryFormat::SugarCube);
    // A passage header gives no global hover, even when the word under the cursor is State and
    // even behind leading spaces.
    EXPECT_FALSE(try_global_hover(":: State", 0, 4, plugin));
    EXPECT_FALSE(try_global_hover("  :: State", 0, 6, plugin));
    EXPECT_FALSE(try_global_hover("State", 0, 6, plugin));  // beyond the line
    // The whole word has to match; starting with State is not enough.
    EXPECT_FALSE(try_global_hover("Statement", 0, 2, plugin));
    // Columns are UTF-16 units: the emoji takes four bytes but two units, so after the space setup
    // starts at column 3, not at byte 5.
    auto after_emoji = try_global_hover("\xF0\x9F\x98\x80 setup", 0, 4, plugin);
    ASSERT_TRUE(after_emoji);
    EXPECT_EQ(to_json(*after_emoji)["range"], lsp_range(0, 3, 0, 8));
}

}  // namespace
}  // namespace tolm_server::handlers::hover
