/*
 * Checks how the text of a tolm.json becomes a TolmConfig, and what a refused text is reported as.
 * Two entry points take the same text: parse_tolm_config yields either a config or one terse error
 * ending in a line and column, while read_tolm_config yields that same result plus a problem
 * sentence for the author and a list of keys that no setting reads. Accepted texts are compared
 * field by field, and refused ones mostly by exact message, so a change of wording or column
 * counting shows up here. The tests share no state and can run in any order.
 */
#include "core/workspace/config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::literals;

using namespace tolm_core::workspace;

// Parses a text that is expected to be accepted. A refusal is recorded as a failure with the text
// and its error, but the test goes on with a default config, so a caller sees its own checks fail
// as well instead of reading a value that is not there.
TolmConfig parse_ok(const std::string& text) {
    auto r = parse_tolm_config(text);
    EXPECT_TRUE(r.ok()) << text << " -> " << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : TolmConfig{};
}

TEST(TolmConfig, EmptyObjectGivesDefaults) {
    // White space before and after the object is part of the input, so this also shows that both
    // are skipped.
    const TolmConfig c = parse_ok("  {}\n");
    EXPECT_FALSE(c.compiler_path);
    EXPECT_FALSE(c.storyformats_path);
    EXPECT_EQ(c.build.output_dir, "build");
    EXPECT_FALSE(c.build.source_dir);
    EXPECT_TRUE(c.build.flags.empty());
    EXPECT_TRUE(c.diagnostics.empty());
    EXPECT_TRUE(c.ignore.empty());
    // For the optional settings this asks whether a value is present, not whether it is zero: a
    // written 0 is a present value, as the "0" case in CountsAreWholeNumbersHoweverWritten shows.
    EXPECT_FALSE(c.max_files);
    EXPECT_FALSE(c.max_file_bytes);
    EXPECT_FALSE(c.format);
    EXPECT_TRUE(c.special_passages.empty());
    // Ties the parser's defaults to those of the type itself, so that an empty file and a
    // default-constructed config stay interchangeable.
    EXPECT_EQ(c, TolmConfig{});
}

TEST(TolmConfig, ReadsEveryField) {
    // One text mixes the accepted spellings: null for an optional path, a severity as a string or
    // as an object with one null member, special passages as objects and as an array, and an
    // unknown key with nested content. The format name is arbitrary on purpose, since parsing
    // keeps it as written.
    const TolmConfig c = parse_ok(R"({
        "compiler_path": "/usr/bin/tweego",
        "storyformats_path": null,
        "build": {"output_dir": "dist", "source_dir": "src", "flags": ["--watch", "-t"]},
        "diagnostics": {"BrokenLink": "Warning", "UnreachablePassage": {"Off": null}, "NoSuchKind": "Error",
                        "NoSuchKind": "Hint"},
        "ignore": ["drafts/**", "*.bak"],
        "max_files": 500,
        "max_file_bytes": 1048576,
        "format": "not-a-format",
        "special_passages": [{"name": "Intro", "behavior": "Banner", "contributes_variables": false},
                             ["Outro", "end"], {}],
        "unknown": {"deep": [1, {"x": null}]}
    })");
    EXPECT_EQ(c.compiler_path, "/usr/bin/tweego");
    EXPECT_FALSE(c.storyformats_path);
    EXPECT_EQ(c.build.output_dir, "dist");
    EXPECT_TRUE(c.build.output_dir_written);
    EXPECT_EQ(c.build.source_dir, "src");
    EXPECT_EQ(c.build.flags, (std::vector<std::string>{"--watch", "-t"}));
    // Of the four entries written, the two under NoSuchKind leave nothing behind, which leaves
    // BrokenLink and UnreachablePassage.
    EXPECT_EQ(c.diagnostics.size(), 2u);
    EXPECT_EQ(c.diagnostics.at("BrokenLink"), DiagnosticSeverity::Warning);
    // {"Off": null} means the same as "Off". The member has to be null: the Errors test has
    // {"Hint": 1} refused.
    EXPECT_EQ(c.diagnostics.at("UnreachablePassage"), DiagnosticSeverity::Off);
    // A name that is no kind is passed over, written twice too.
    EXPECT_FALSE(c.diagnostics.contains("NoSuchKind"));
    EXPECT_EQ(c.ignore, (std::vector<std::string>{"drafts/**", "*.bak"}));
    EXPECT_EQ(c.max_files, 500u);
    EXPECT_EQ(c.max_file_bytes, 1048576u);
    EXPECT_EQ(c.format, "not-a-format");
    // Fatal, because the checks below index into the vector and would read past its end if an
    // entry were missing.
    ASSERT_EQ(c.special_passages.size(), 3u);
    EXPECT_EQ(c.special_passages[0].name, "Intro");
    EXPECT_EQ(c.special_passages[0].behavior, "Banner");
    EXPECT_FALSE(c.special_passages[0].contributes_variables);
    // The object for Intro does not mention this field, so the value is the default;
    // contributes_variables next to it was written as false and differs from its default.
    EXPECT_TRUE(c.special_passages[0].participates_in_graph);
    EXPECT_EQ(c.special_passages[1].name, "Outro");
    // In the array form the position picks the field: "Outro" is first and becomes the name, "end"
    // is second and becomes the tag. The behavior is not reached, so it stays at "Custom".
    EXPECT_EQ(c.special_passages[1].tag, "end");
    EXPECT_EQ(c.special_passages[1].behavior, "Custom");
    // An empty object still adds an entry, made up of defaults; it is not dropped from the list.
    EXPECT_EQ(c.special_passages[2], UserSpecialPassageDef{});
}

TEST(TolmConfig, PartialRecordsKeepTheirDefaults) {
    // An empty build object must equal a default BuildConfig, just as if the key were left out.
    EXPECT_EQ(parse_ok(R"({"build": {}})").build, BuildConfig{});
    const TolmConfig flags_only = parse_ok(R"({"build": {"flags": ["-x"]}, "whatever": 1})");
    EXPECT_EQ(flags_only.build.output_dir, "build");
    EXPECT_FALSE(flags_only.build.output_dir_written);  // the build tells the default from a value written
    EXPECT_EQ(flags_only.build.flags, std::vector<std::string>{"-x"});
    const TolmConfig written_default = parse_ok(R"({"build": {"output_dir": "build"}})");
    // The value written is the same text as the default, so output_dir alone cannot tell the two
    // apart. The flag follows from the key being present, not from comparing values.
    EXPECT_TRUE(written_default.build.output_dir_written);
    // For an optional count, null stands for "not set", the same as leaving the key out.
    EXPECT_FALSE(parse_ok(R"({"max_files": null})").max_files);
    // Records inside the settings written as arrays: fields in order,
    // missing trailing ones defaulted.
    const TolmConfig arr = parse_ok(R"({"build": ["out", null, ["-t"]], "special_passages": [[null, "t"]]})");
    // The array ["out", null, ["-t"]] fills output_dir, source_dir and flags in that order. The
    // null holds the place of source_dir; without it the flags list would land on the wrong field.
    EXPECT_EQ(arr.build.output_dir, "out");
    // A value given by position counts as written too.
    EXPECT_TRUE(arr.build.output_dir_written);
    EXPECT_EQ(arr.build.flags, std::vector<std::string>{"-t"});
    ASSERT_EQ(arr.special_passages.size(), 1u);
    // In [null, "t"] the null fills the name's place and leaves it at its default, so that "t"
    // reaches the tag.
    EXPECT_EQ(arr.special_passages[0].tag, "t");
    // With no elements nothing counts as written, so output_dir_written has to stay false for this
    // to be equal.
    EXPECT_EQ(parse_ok(R"({"build": []})").build, BuildConfig{});
}

// A count is a whole number however JSON writes it; a count past the
// largest the machine holds stands for the largest.
TEST(TolmConfig, CountsAreWholeNumbersHoweverWritten) {
    // The exponent is applied before asking whether the number is whole: 1.5e1 is 15 and 2500e-1
    // is 250, so both are accepted, while 2.5 is refused in the Errors test. A minus sign is
    // accepted on zero. 1e30 is too large for the type and is clamped to SIZE_MAX instead of being
    // refused or wrapping around.
    const struct {
        const char* written;
        std::size_t count;
    } cases[] = {
        {"1000", 1000}, {"1e3", 1000}, {"1E+3", 1000}, {"10.0", 10}, {"1.5e1", 15}, {"2500e-1", 250},
        {"0", 0}, {"-0", 0}, {"-0.0", 0}, {"18446744073709551615", SIZE_MAX}, {"1e30", SIZE_MAX},
    };
    // The trace names the spelling being tried, since the line number of a failed check is the
    // same for the whole table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // The same spelling goes through both count settings, so they cannot drift apart in what
        // they accept. The comparison is with an optional, so a missing value fails even where the
        // expected count is 0.
        EXPECT_EQ(parse_ok(std::string(R"({"max_files": )") + c.written + "}").max_files, c.count);
        EXPECT_EQ(parse_ok(std::string(R"({"max_file_bytes": )") + c.written + "}").max_file_bytes, c.count);
    }
}

// Pins the exact text of parse_tolm_config's errors, position included. read_tolm_config must
// return the same error for the same text, which SaysWhereTheFileGoesWrongAndWhatBelongsThere
// checks.
TEST(TolmConfig, Errors) {
    struct Case {
        // A std::string and not a char pointer, because some cases contain a NUL byte. Those are
        // built from sv literals, which carry their length; a plain literal would be cut at the
        // NUL and the case would test a shorter text.
        std::string text;
        // Holds the error without its common prefix, which is added in the comparison below.
        std::string message;
    };
    // For a wrong string, number or literal the column is that of its last character: in
    // {"max_files": -1} the number fills columns 15 and 16, so 16 is reported. A duplicate field
    // is placed at the end of its second key. A list or object found in place of another value
    // inside the settings is usually placed just before its opening bracket, as in {"diagnostics":
    // []}, where the bracket is at 17 and the error says 16. Floating point numbers are shown
    // normalised, so -1e3 appears as -1000.0.
    const std::vector<Case> cases = {
        {R"({"max_files": -1})", "invalid value: integer `-1`, expected usize at line 1 column 16"},
        {R"({"max_files": 2.5})", "invalid type: floating point `2.5`, expected usize at line 1 column 17"},
        {R"({"max_files": "10"})", "invalid type: string \"10\", expected usize at line 1 column 18"},
        {R"({"diagnostics": {"BrokenLink": "warning"}})",
         "unknown variant `warning`, expected one of `Error`, `Warning`, `Info`, `Hint`, `Off` at line 1 column 40"},
        {R"({"diagnostics": {"BrokenLink": 3}})", "invalid type: integer `3`, expected variant identifier at line 1 column 32"},
        {R"({"diagnostics": {"BrokenLink": {"Hint": 1}}})", "invalid type: integer `1`, expected unit at line 1 column 41"},
        {R"({"diagnostics": {"BrokenLink": {}}})", "invalid type: map, expected variant identifier at line 1 column 33"},
        {R"({"diagnostics": []})", "invalid type: sequence, expected a map at line 1 column 16"},
        {"{\n  \"ignore\": [\"a\", 1]\n}", "invalid type: integer `1`, expected a string at line 2 column 19"},
        {R"({"build": {"flags": {}}})", "invalid type: map, expected a sequence at line 1 column 20"},
        {R"({"build": 5})", "invalid type: integer `5`, expected struct BuildConfig at line 1 column 11"},
        {R"({"build": null})", "invalid type: null, expected struct BuildConfig at line 1 column 14"},
        {R"({"build": {"output_dir": null}})", "invalid type: null, expected a string at line 1 column 29"},
        {R"({"ignore": null})", "invalid type: null, expected a sequence at line 1 column 15"},
        {R"({"special_passages": [true]})", "invalid type: boolean `true`, expected struct UserSpecialPassageDef at line 1 column 26"},
        {R"({"special_passages": [{"contributes_variables": "yes"}]})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 53"},
        {R"({"format": "a", "format": "b"})", "duplicate field `format` at line 1 column 24"},
        {R"({"build": {"flags": [], "flags": []}})", "duplicate field `flags` at line 1 column 31"},
        {R"({"special_passages": [{"tag": "x", "tag": null}]})", "duplicate field `tag` at line 1 column 40"},
        {R"({"build": ["out", null, [], "extra"]})", "trailing characters at line 1 column 29"},
        {R"({"max_file_bytes": -5})", "invalid value: integer `-5`, expected usize at line 1 column 21"},
        {"\"text\"", "invalid type: string \"text\", expected struct TolmConfig at line 1 column 6"},
        // The settings are one object: a list is not read by position.
        {"[]", "invalid type: sequence, expected struct TolmConfig at line 1 column 1"},
        {R"( [null, "/sf"])", "invalid type: sequence, expected struct TolmConfig at line 1 column 2"},
        {"null", "invalid type: null, expected struct TolmConfig at line 1 column 4"},
        {R"({"diagnostics": {"BrokenLink": "Hint", "BrokenLink": "Off"}})",
         "duplicate field `BrokenLink` at line 1 column 51"},
        {R"({"diagnostics": {"BrokenLink": {"Hint": null}, "BrokenLink": "Hint"}})",
         "duplicate field `BrokenLink` at line 1 column 59"},
        {R"({"max_files": 2.5e0})", "invalid type: floating point `2.5`, expected usize at line 1 column 19"},
        {R"({"max_files": -1e3})", "invalid type: floating point `-1000.0`, expected usize at line 1 column 18"},
        // A NUL byte is no white space: the text after it is not skipped.
        {std::string("{}\0{\"format\": 1}"sv),
         "syntax error while parsing value - unexpected NUL character; expected end of input at line 1 column 3"},
        {std::string("{\"a\": 1\0}"sv), "syntax error while parsing value - unexpected NUL character at line 1 column 8"},
        {"{\"compiler_path\": \"a\\\"b\", \"x\": 1, \"storyformats_path\": false}",
         "invalid type: boolean `false`, expected a string at line 1 column 60"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parse_tolm_config(c.text);
        // Fatal, since the error can be asked for only when there is no value. It also ends the
        // loop, so later cases are not tried after an unexpected success.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Failed to parse tolm.json: " + c.message);
    }
}

// Here the wording may vary, so only the prefix and the presence of a position are checked.
TEST(TolmConfig, SyntaxErrorsNameTheReadersProblemAndPosition) {
    // Covers empty text, a second value after the first, a missing value, a trailing comma, a
    // number beyond the range of a double, a string with a broken UTF-8 sequence, and brackets
    // that are never closed. Note the contrast with 1e30, which is still a readable number and is
    // clamped. The 100000 open lists must end in an error and not in an exhausted stack.
    const std::vector<std::string> texts = {
        "", "{} {}", "{\"a\": }", "{\"a\": 1,}", "{\"max_files\": 1e999}", "{\"format\": \"\xC3\"}",
        std::string(100000, '['), "[" + std::string(200, '{'),
    };
    for (const auto& t : texts) {
        // Cut to 40 characters, or the trace would print the whole 100000-character text.
        SCOPED_TRACE(t.substr(0, 40));
        const auto r = parse_tolm_config(t);
        ASSERT_FALSE(r.ok());
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(r.error().rfind("Failed to parse tolm.json: ", 0), 0u) << r.error();
        // The line can be fixed at 1 because none of the texts contains a line break.
        EXPECT_NE(r.error().find(" at line 1 column "), std::string::npos) << r.error();
    }
}

// A key that no setting reads may hold any JSON, nested however deep: the
// rest of the file is read, and the key is named. Nesting still has to be
// JSON, and a setting is still read as a setting.
TEST(TolmConfigReading, AnUnknownKeyNestedDeepKeepsTheRestRead) {
    // The large depth matters for the skipping code: recursion with one stack frame per level
    // could run out of stack at 200000 levels.
    for (const std::size_t depth : {std::size_t{129}, std::size_t{200000}}) {
        SCOPED_TRACE(depth);
        // The brackets balance, and an object sits at the innermost level so that skipping has to
        // cope with both kinds of nesting.
        const std::string deep = std::string(depth, '[') + "{\"a\": [1, {\"b\": null}]}" + std::string(depth, ']');
        // The deep value comes first and the settings after it, so they are found only if skipping
        // stops exactly at the end of that value.
        const auto r = read_tolm_config("{\"x\": " + deep + ", \"format\": \"Harlowe\", \"max_files\": 7}");
        ASSERT_TRUE(r.config.ok()) << r.problem;
        EXPECT_EQ(r.config->format, std::optional<std::string>("Harlowe"));
        EXPECT_EQ(r.config->max_files, std::optional<std::size_t>(7));
        EXPECT_EQ(r.unknown_keys, std::vector<std::string>{"x"});
        // Unbalanced, it is no JSON.
        EXPECT_FALSE(parse_tolm_config("{\"x\": " + deep + "]}").ok());
    }
    // Under a setting, a value nested deeper than the setting is refused at its first level too deep.
    const auto r = read_tolm_config("{\"ignore\": [" + std::string(300, '[') + std::string(300, ']') + "]}");
    ASSERT_FALSE(r.config.ok());
    // The outermost of the 300 lists is already the wrong type for an element of ignore, so the
    // path stops at ignore[0] and does not descend further.
    EXPECT_EQ(r.problem, "ignore[0]: a list is not a string; write it in double quotes.");
}

// What the author is told about a file that is refused: where (a key path,
// or for text that is no JSON the line and column, in characters) and what
// belongs there.
TEST(TolmConfigReading, SaysWhereTheFileGoesWrongAndWhatBelongsThere) {
    // Pairs a refused text with the whole sentence expected in problem, which unlike the error has
    // no common prefix.
    struct Case {
        std::string text;
        std::string problem;
    };
    // Paths join keys with dots and count list elements from 0. The note on capital letters
    // depends on the value: "off" differs from "Off" in case alone and gets it, "warn" matches no
    // name and does not. Long values keep their first 40 characters, so an escaped tab and 39 x's
    // remain of 46, while "last read" keeps the final 40. Columns count characters, not bytes: in
    // {"ignore": ["é", x]} the x is at 18, though é takes two bytes. Text that ends too early is
    // placed one past its last character.
    const std::vector<Case> cases = {
        {R"({"diagnostics": {"ComplexPassage": "off"}})",
         R"(diagnostics.ComplexPassage: "off" is not a severity; write "Error", "Warning", "Info", "Hint" or "Off" )"
         R"((this file spells them with a capital letter).)"},
        {R"({"diagnostics": {"BrokenLink": "warn"}})",
         R"(diagnostics.BrokenLink: "warn" is not a severity; write "Error", "Warning", "Info", "Hint" or "Off".)"},
        {R"({"diagnostics": {"BrokenLink": {"Hint": 1}}})",
         R"(diagnostics.BrokenLink: an object is not a severity; write "Error", "Warning", "Info", "Hint" or "Off".)"},
        {R"({"diagnostics": ["BrokenLink"]})",
         R"(diagnostics: a list is not an object of severities; write it in braces, such as {"BrokenLink": "Warning"}.)"},
        {R"({"max_files": -1})", "max_files: -1 is not a count; write a whole number of 0 or more, such as 5000, or null."},
        {R"({"max_file_bytes": 2.5})",
         "max_file_bytes: 2.5 is not a count; write a whole number of 0 or more, such as 5000, or null."},
        {R"({"max_files": "10"})",
         R"(max_files: "10" is not a count; write a whole number of 0 or more, such as 5000, or null.)"},
        {R"({"ignore": "drafts/**"})",
         R"(ignore: "drafts/**" is not a list of strings; write them in square brackets, such as ["a", "b"].)"},
        {"{\n  \"ignore\": [\"a\", 1]\n}", "ignore[1]: 1 is not a string; write it in double quotes."},
        {R"({"format": 7})", "format: 7 is not a string; write it in double quotes, or null."},
        // A long value is cut short.
        {R"({"max_files": "\t)" + std::string(45, 'x') + R"("})",
         R"(max_files: "\t)" + std::string(39, 'x') +
             "\u2026\" is not a count; write a whole number of 0 or more, such as 5000, or null."},
        {R"({"build": "dist"})",
         R"(build: "dist" is not an object of build settings; write them in braces, such as {"output_dir": "dist"}.)"},
        {R"({"build": {"flags": {}}})",
         R"(build.flags: an object is not a list of strings; write them in square brackets, such as ["a", "b"].)"},
        {R"({"build": {"flags": [], "flags": []}})", "build.flags is written twice; keep one of them."},
        {R"({"format": "a", "format": "b"})", "format is written twice; keep one of them."},
        {R"({"special_passages": [{"name": "A"}, {"contributes_variables": "yes"}]})",
         R"(special_passages[1].contributes_variables: "yes" is not true or false.)"},
        {R"({"special_passages": [{"name": "A"}, 3]})",
         R"(special_passages[1]: 3 is not a special passage definition; write it in braces, such as {"name": "Intro"}.)"},
        {R"({"a b": {"c": [1, 2]}, "storyformats_path": {}})",
         "storyformats_path: an object is not a string; write it in double quotes, or null."},
        // The settings are one object, whatever else the file holds.
        {R"("text")",
         R"(the file holds "text", and it must hold one JSON object of settings, such as {"format": "SugarCube"}.)"},
        {R"([null, "/sf"])",
         R"(the file holds a list, and it must hold one JSON object of settings, such as {"format": "SugarCube"}.)"},
        {R"([{"diagnostics": {}}])",
         R"(the file holds a list, and it must hold one JSON object of settings, such as {"format": "SugarCube"}.)"},
        {"1e3", R"(the file holds 1e3, and it must hold one JSON object of settings, such as {"format": "SugarCube"}.)"},
        {R"({"build": ["out", null, [], "extra"]})", "build[3]: there is one value more than the settings it stands for."},
        {R"({"diagnostics": {"BrokenLink": "Hint", "ComplexPassage": "Off", "BrokenLink": "Hint"}})",
         "diagnostics.BrokenLink is written twice; keep one of them."},
        // Numbers as the file writes them.
        {R"({"max_files": 2.50})", "max_files: 2.50 is not a count; write a whole number of 0 or more, such as 5000, or null."},
        {R"({"max_files": -1e3})", "max_files: -1e3 is not a count; write a whole number of 0 or more, such as 5000, or null."},
        {R"({"ignore": [1.0E2]})", "ignore[0]: 1.0E2 is not a string; write it in double quotes."},
        {R"({"format": 0.)" + std::string(60, '1') + "}",
         "format: 0." + std::string(38, '1') + "\u2026 is not a string; write it in double quotes, or null."},
        // Long values are cut short, in the reader's words too.
        {R"({"diagnostics": {"BrokenLink": ")" + std::string(100, 'W') + R"("}})",
         R"(diagnostics.BrokenLink: ")" + std::string(40, 'W') +
             "\u2026\"" R"( is not a severity; write "Error", "Warning", "Info", "Hint" or "Off".)"},
        {R"({"format": ")" + std::string(100, 'x') + R"(\q"})",
         "line 1, column 114: this is not valid JSON (invalid string: forbidden character after backslash; last "
         "read: '\u2026" + std::string(38, 'x') + R"(\q').)"},
        // Text after the JSON value.
        {"{} {}", "line 1, column 4: this is not valid JSON (unexpected '{'; expected end of input)."},
        {std::string("{\"format\": \"Harlowe\"}\n\0{\"format\": 1}"sv),
         "line 2, column 1: this is not valid JSON (unexpected NUL character; expected end of input)."},
        {std::string("\0"sv), "line 1, column 1: this is not valid JSON (unexpected NUL character)."},
        {std::string("{\"format\": \"a\0\"}"sv),
         "line 1, column 14: this is not valid JSON (invalid string: control character U+0000 (NUL) must be escaped "
         "to \\u0000; last read: '\"a<U+0000>')."},
        // Text that is no JSON: the line and the column of the character at fault.
        {"{\n  \"format\": \"SugarCube\",\n}",
         "line 3, column 1: this is not valid JSON (unexpected '}'; expected string literal); JSON takes no comma "
         "before a closing } or ]."},
        {"// settings\n{}", "line 1, column 1: this is not valid JSON (invalid literal; last read: '/'); JSON has no "
                            "comments."},
        {"{'format': 'x'}", "line 1, column 2: this is not valid JSON (invalid literal; last read: '{''; expected "
                            "string literal); JSON strings take double quotes."},
        {R"({"ignore": ["é", x]})",
         R"(line 1, column 18: this is not valid JSON (invalid literal; last read: '"é", x').)"},
        // A line break to blame stands after its line's last character.
        {"{\"format\": \"a\nb\"}",
         "line 1, column 14: this is not valid JSON (invalid string: control character U+000A (LF) must be escaped "
         "to \\u000A or \\n; last read: '\"a<U+000A>')."},
        {R"({"format": "SugarCube",)", "line 1, column 24: this is not valid JSON (unexpected end of input; expected "
                                       "string literal)."},
        {"", "the file is empty; write {} for the default settings."},
        {" \n\t", "the file is empty; write {} for the default settings."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = read_tolm_config(c.text);
        ASSERT_FALSE(r.config.ok());
        // Both entry points must agree on the terse error, so a caller may switch between them
        // without seeing a different one.
        EXPECT_EQ(r.config.error(), parse_tolm_config(c.text).error());
        // A refused file reports no unknown keys, even if some were passed before the fault: the
        // case with "a b" ahead of a bad storyformats_path yields the problem alone.
        EXPECT_TRUE(r.unknown_keys.empty());
        EXPECT_EQ(r.problem, c.problem);
    }
}

// Keys that no setting reads are named by path, with the name each was
// probably meant to be; they keep nothing else from being read.
TEST(TolmConfigReading, NamesTheKeysNoSettingReads) {
    // Misspelt keys stand beside the correct ones with different values, so that a stray value
    // leaking into a setting would be noticed. They occur at the top level, in diagnostics, in
    // build and inside a list element.
    const auto r = read_tolm_config(R"({
        "fromat": "SugarCube", "format": "Harlowe",
        "diagnostics": {"complex-passage": "Off", "BrokenLink": "Hint", "Nope": "Off", "Nope": "Hint"},
        "build": {"outdir": "x", "output-dir": "y", "flags": ["-t"]},
        "special_passages": [{"name": "A", "tags": "b"}],
        "BrokenLink": "Off", "a b": {"deep": {"x": 1}}, "maxFiles": 5, "max_files": 9
    })");
    ASSERT_TRUE(r.config.ok()) << r.config.error();
    // An accepted file has no problem text; unknown keys are reported separately and do not count
    // as one.
    EXPECT_TRUE(r.problem.empty());
    // The list follows the order of the file, and Nope appears once although it is written twice.
    // A suggestion comes where the names agree apart from case and separators: maxFiles gives
    // max_files, but fromat and outdir get none. A key with a space is quoted, and what lies
    // beneath an unknown key is not listed, so "a b" stands without its deep member.
    EXPECT_EQ(r.unknown_keys, (std::vector<std::string>{
                                  "fromat",
                                  "diagnostics.complex-passage (did you mean ComplexPassage?)",
                                  "diagnostics.Nope",
                                  "build.outdir",
                                  "build.output-dir (did you mean output_dir?)",
                                  "special_passages[0].tags",
                                  R"(BrokenLink (a diagnostic kind: put it in "diagnostics" as BrokenLink))",
                                  R"("a b")",
                                  "maxFiles (did you mean max_files?)",
                              }));
    EXPECT_EQ(r.config->format, "Harlowe");
    // The 5 under maxFiles is suggested as max_files but not used; the value stays 9 from the
    // correct key.
    EXPECT_EQ(r.config->max_files, 9u);
    EXPECT_EQ(r.config->build.flags, std::vector<std::string>{"-t"});
    // Hint comes from inside diagnostics. The top-level BrokenLink with "Off" is reported as
    // misplaced and has no effect.
    EXPECT_EQ(r.config->diagnostics.at("BrokenLink"), DiagnosticSeverity::Hint);

    // A key that is no kind is passed over whatever it holds; a kind's value
    // must still be a severity.
    const auto stray = read_tolm_config(R"({"diagnostics": {"complex-passage": "off", "Nope": {"Hint": [1, {}]},
                                            "x": null, "x": 7, "DeadEndPassage": "Off"}, "format": "Snowman"})");
    ASSERT_TRUE(stray.config.ok()) << stray.config.error();
    // x is written twice with different values and is still named once, without a duplicate error.
    // A known kind written twice is refused instead.
    EXPECT_EQ(stray.unknown_keys, (std::vector<std::string>{
                                      "diagnostics.complex-passage (did you mean ComplexPassage?)",
                                      "diagnostics.Nope",
                                      "diagnostics.x",
                                  }));
    // Comparing the whole map shows that the unknown names left no entries, which looking up
    // DeadEndPassage alone would not.
    EXPECT_EQ(stray.config->diagnostics,
              (std::map<std::string, DiagnosticSeverity>{{"DeadEndPassage", DiagnosticSeverity::Off}}));
    EXPECT_EQ(stray.config->format, "Snowman");
    // The misspelt key holds a number and is passed over; the correctly spelt one after it holds
    // "off" and causes the refusal.
    const auto wrong = read_tolm_config(R"({"diagnostics": {"complex-passage": 1, "ComplexPassage": "off"}})");
    EXPECT_FALSE(wrong.config.ok());
    EXPECT_EQ(wrong.problem, R"(diagnostics.ComplexPassage: "off" is not a severity; write "Error", "Warning", )"
                             R"("Info", "Hint" or "Off" (this file spells them with a capital letter).)");

    // The counterpart to the cases above: known keys at the top level and in each kind of nested
    // record must produce no reports at all.
    const auto sound = read_tolm_config(R"({"format": "SugarCube", "diagnostics": {"UnknownPropertyHint": "Off"},
                                            "build": {"output_dir": "out"}, "special_passages": [{"tag": "t"}]})");
    ASSERT_TRUE(sound.config.ok());
    EXPECT_TRUE(sound.unknown_keys.empty());
    EXPECT_TRUE(sound.problem.empty());
}

// Changes the copy in three ways: growing a list, editing an existing element and adding a map
// entry. The edit is the telling one, since it would reach the original if elements were shared
// between copies.
TEST(TolmConfig, CopiesAreDeep) {
    TolmConfig a = parse_ok(R"({"ignore": ["x"], "special_passages": [{"name": "N"}]})");
    TolmConfig b = a;
    b.ignore.push_back("y");
    b.special_passages[0].name = "M";
    // Indexing inserts the missing key, so the copy gains an entry that the original must not
    // have.
    b.diagnostics["BrokenLink"] = DiagnosticSeverity::Off;
    EXPECT_EQ(a.ignore.size(), 1u);
    EXPECT_EQ(a.special_passages[0].name, "N");
    EXPECT_TRUE(a.diagnostics.empty());
}

TEST(DiagnosticSeverity, NamesAreExact) {
    EXPECT_EQ(diagnostic_severity_from_name("Hint"), DiagnosticSeverity::Hint);
    // Matching is by exact text: neither a different case nor a leading space is forgiven. An
    // unknown name gives an empty result rather than some default severity.
    EXPECT_FALSE(diagnostic_severity_from_name("hint"));
    EXPECT_FALSE(diagnostic_severity_from_name(" Off"));
    EXPECT_EQ(to_string(DiagnosticSeverity::Off), "Off");
    // Pins the number behind the enumerator, so that adding or reordering severities ahead of it
    // does not shift it unnoticed.
    EXPECT_EQ(static_cast<int>(DiagnosticSeverity::Off), 4);
}

}  // namespace
