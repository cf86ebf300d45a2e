// The language a <<script>> body runs in, as SugarCube chooses it from the
// macro's first argument (2.37 and later) or not at all (2.36 and before).
#include "formats/sugarcube/parser/script_language.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

namespace sl = tolm_formats::sugarcube::parser::script_language;
using sl::Language;
using tolm_core::workspace::FormatVersion;

const std::optional<FormatVersion> kNewest = std::nullopt;
const std::optional<FormatVersion> k2_36 = FormatVersion{2, 36, 1};
const std::optional<FormatVersion> k2_37 = FormatVersion{2, 37, 3};

TEST(ScriptLanguage, TheFirstArgumentChoosesFrom237On) {
    struct Case {
        std::string args;
        Language from_2_37;  // also with no version named
    };
    const Case cases[] = {
        {"", Language::JavaScript},
        {"   ", Language::JavaScript},
        {"javascript", Language::JavaScript},
        {"JavaScript", Language::JavaScript},
        {"\"javascript\"", Language::JavaScript},
        {"\"twinescript\"", Language::TwineScript},
        {"'TwineScript'", Language::TwineScript},
        {"TWINESCRIPT", Language::TwineScript},
        {" \ttwinescript\n", Language::TwineScript},
        // A quoted argument is a JavaScript string: its escapes are decoded.
        {"\"twine\\u0073cript\"", Language::TwineScript},
        // Any other text is an unknown language: the macro fails.
        {"\"lua\"", Language::None},
        {"lua", Language::None},
        {"twinescript;", Language::None},
        {"\"\"", Language::None},
        {"null", Language::None},
        {"42", Language::None},
        {"[[twinescript]]", Language::None},
        // A string left open makes the argument list fail to parse.
        {"\"twinescript", Language::None},
        {"\"twine\nscript\"", Language::None},
        // The first of two arguments decides.
        {"twinescript \"x\"", Language::TwineScript},
        {"javascript twinescript", Language::JavaScript},
        {"\"lua\" twinescript", Language::None},
        // A value the story computes while it runs is not known here: the
        // body stays plain JavaScript.
        {"$lang", Language::JavaScript},
        {"_lang", Language::JavaScript},
        {"setup.lang", Language::JavaScript},
        {"`'twine' + 'script'`", Language::JavaScript},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sl::language_of(c.args, k2_37), c.from_2_37) << c.args;
        EXPECT_EQ(sl::language_of(c.args, kNewest), c.from_2_37) << c.args;
        // SugarCube 2.36 reads no argument: every body is plain JavaScript.
        EXPECT_EQ(sl::language_of(c.args, k2_36), Language::JavaScript) << c.args;
        EXPECT_EQ(sl::depends_on_version(c.args), c.from_2_37 != Language::JavaScript) << c.args;
    }
}

TEST(ScriptLanguage, TheArgumentIsReadFrom237On) {
    EXPECT_TRUE(sl::reads_language(std::nullopt));
    EXPECT_TRUE(sl::reads_language(FormatVersion{2, 37, 0}));
    EXPECT_TRUE(sl::reads_language(FormatVersion{3, 0, 0}));
    EXPECT_FALSE(sl::reads_language(FormatVersion{2, 36, 99}));
    EXPECT_FALSE(sl::reads_language(FormatVersion{2, 30, 0}));
    EXPECT_FALSE(sl::reads_language(FormatVersion{1, 0, 0}));
}

}  // namespace
