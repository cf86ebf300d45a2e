/*
 * Checks how JSON request params become typed records, and that each refusal in its table carries
 * an exact message. The table pairs a JSON text with a reader instantiated for one record type and
 * the error expected from it; a single loop parses the text, runs the reader and compares the
 * strings. The tests after it cover what the table cannot show: the values stored in accepted
 * records, the pointer overload for an absent params member, float formatting and the list of
 * request methods. The tests share only constant data, so they can run in any order.
 */
#include "server/lsp_ext/params.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/lsp_ext/json_read.hpp"
#include "server/lsp_ext/requests.hpp"

namespace tolm_server::lsp_ext {
namespace {

using nlohmann::json;

// The error text of reading `params` as T, or "" when it is accepted.
template <typename T>
std::string fault(const json& params) {
    // The result holds either a record or an error. The record is dropped here, so a table row
    // proves acceptance but says nothing about the values that were read.
    auto result = parse_params<T>(params);
    // The empty string doubles as the mark of success, so a refusal must carry a non-empty message
    // to be told apart from acceptance.
    return result ? std::string() : result.error();
}

using Reader = std::string (*)(const json&);

// One row of the table. Holding a function pointer instead of a type lets rows for different
// records sit in one array, since every fault<T> has the same signature.
struct Case {
    // Shown when the row fails. The part before the colon names the request, the rest what is
    // special about the input.
    const char* label;
    // The T in fault<T> decides which record's rules the text is held to.
    Reader reader;
    // Kept as text so that spellings such as 1.0 and 1e2 pass through the JSON parser. It must be
    // well formed: json::parse throws on bad text, which would end the whole loop and not just
    // this row.
    const char* params;  // JSON text
    // Compared as a whole string, so backticks, quoting and element counts are all part of what is
    // pinned.
    const char* error;   // "" when accepted
};

// Rows for one record belong together, because the rules show in their contrast. Arrays are read
// left to right: ["u", null] is refused with length 2 for a build, ["u", null, null] passes, and a
// nine-element array with a 1 in second place reports the 1, not the length. In objects a wrong
// type is reported before a missing field. Present members are visited in sorted key order, so
// passage_name fails before workspace_uri, yet {} names workspace_uri as the first missing one.
const Case kCases[] = {
    // Object form: unknown members ignored, keys compared exactly.
    {"graph: extra member", fault<TolmGraphParams>, R"({"workspace_uri":"file:///w","extra":{"x":[1,null]}})", ""},
    {"graph: empty object", fault<TolmGraphParams>, R"({})", "missing field `workspace_uri`"},
    {"graph: other capitals", fault<TolmGraphParams>, R"({"Workspace_Uri":"file:///w"})",
     "missing field `workspace_uri`"},
    {"graph: camel case", fault<TolmGraphParams>, R"({"workspaceUri":"file:///w"})", "missing field `workspace_uri`"},
    {"graph: null uri", fault<TolmGraphParams>, R"({"workspace_uri":null})", "invalid type: null, expected a string"},
    {"graph: integer uri", fault<TolmGraphParams>, R"({"workspace_uri":7})",
     "invalid type: integer `7`, expected a string"},
    {"graph: negative uri", fault<TolmGraphParams>, R"({"workspace_uri":-7})",
     "invalid type: integer `-7`, expected a string"},
    {"graph: float uri", fault<TolmGraphParams>, R"({"workspace_uri":1.5})",
     "invalid type: floating point `1.5`, expected a string"},
    {"graph: boolean uri", fault<TolmGraphParams>, R"({"workspace_uri":true})",
     "invalid type: boolean `true`, expected a string"},
    {"graph: array uri", fault<TolmGraphParams>, R"({"workspace_uri":[]})", "invalid type: sequence, expected a string"},
    {"graph: object uri", fault<TolmGraphParams>, R"({"workspace_uri":{}})", "invalid type: map, expected a string"},
    // Positional form.
    {"graph: array", fault<TolmGraphParams>, R"(["file:///w"])", ""},
    {"graph: array too long", fault<TolmGraphParams>, R"(["file:///w", 5])",
     "invalid length 2, expected fewer elements in array"},
    {"graph: empty array", fault<TolmGraphParams>, R"([])",
     "invalid length 0, expected struct TolmGraphParams with 1 element"},
    {"graph: array of null", fault<TolmGraphParams>, R"([null])", "invalid type: null, expected a string"},
    // Neither object nor array.
    {"graph: bare string", fault<TolmGraphParams>, R"("file:///w")",
     "invalid type: string \"file:///w\", expected struct TolmGraphParams"},
    {"graph: bare number", fault<TolmGraphParams>, R"(5)", "invalid type: integer `5`, expected struct TolmGraphParams"},
    {"graph: null", fault<TolmGraphParams>, R"(null)", "invalid type: null, expected struct TolmGraphParams"},
    {"profile: empty array", fault<TolmProfileParams>, R"([])",
     "invalid length 0, expected struct TolmProfileParams with 1 element"},
    {"compilerDetect: empty array", fault<TolmCompilerDetectParams>, R"([])",
     "invalid length 0, expected struct TolmCompilerDetectParams with 1 element"},
    {"generateIfid: empty array", fault<TolmGenerateIfidParams>, R"([])",
     "invalid length 0, expected struct TolmGenerateIfidParams with 1 element"},
    {"reindex: empty array", fault<TolmReindexParams>, R"([])",
     "invalid length 0, expected struct TolmReindexParams with 1 element"},
    {"reindex: boolean", fault<TolmReindexParams>, R"(false)",
     "invalid type: boolean `false`, expected struct TolmReindexParams"},

    // Build and play: two leading elements must be present, the rest may be left off.
    {"build: uri only", fault<TolmBuildParams>, R"(["u"])",
     "invalid length 1, expected struct TolmBuildParams with 8 elements"},
    {"build: uri and one null", fault<TolmBuildParams>, R"(["u", null])",
     "invalid length 2, expected struct TolmBuildParams with 8 elements"},
    {"build: uri and two nulls", fault<TolmBuildParams>, R"(["u", null, null])", ""},
    {"build: full array", fault<TolmBuildParams>, R"(["u", "Start", "/bin/tweego", "src", "out", "sf", "msf", ["-t"]])",
     ""},
    {"build: nine elements", fault<TolmBuildParams>, R"(["u", null, null, null, null, null, null, null, null])",
     "invalid length 9, expected fewer elements in array"},
    {"build: bad element before the end", fault<TolmBuildParams>, R"(["u", 1, null, null, null, null, null, null, 9])",
     "invalid type: integer `1`, expected a string"},
    {"build: object uri only", fault<TolmBuildParams>, R"({"workspace_uri":"u"})", ""},
    {"build: flags null", fault<TolmBuildParams>, R"({"workspace_uri":"u","flags":null})", ""},
    {"build: flags not a list", fault<TolmBuildParams>, R"({"workspace_uri":"u","flags":"-t"})",
     "invalid type: string \"-t\", expected a sequence"},
    {"build: flag not a string", fault<TolmBuildParams>, R"({"workspace_uri":"u","flags":["-t",1]})",
     "invalid type: integer `1`, expected a string"},
    {"build: optional of wrong type", fault<TolmBuildParams>, R"({"workspace_uri":"u","start_passage":false})",
     "invalid type: boolean `false`, expected a string"},
    {"build: null required", fault<TolmBuildParams>, R"([null, null, null])", "invalid type: null, expected a string"},
    {"play: uri only", fault<TolmPlayParams>, R"(["u"])",
     "invalid length 1, expected struct TolmPlayParams with 8 elements"},
    {"play: bare string", fault<TolmPlayParams>, R"("u")", "invalid type: string \"u\", expected struct TolmPlayParams"},

    {"variableFlow: uri only", fault<TolmVariableFlowParams>, R"(["u"])",
     "invalid length 1, expected struct TolmVariableFlowParams with 2 elements"},
    {"variableFlow: null name", fault<TolmVariableFlowParams>, R"(["u", null])", ""},
    {"variableFlow: object without name", fault<TolmVariableFlowParams>, R"({"workspace_uri":"u"})", ""},

    {"passageDiagnostics: first missing named", fault<TolmPassageDiagnosticsParams>, R"({})",
     "missing field `workspace_uri`"},
    {"passageDiagnostics: second missing", fault<TolmPassageDiagnosticsParams>, R"({"workspace_uri":"u"})",
     "missing field `passage_name`"},
    {"passageDiagnostics: null required element", fault<TolmPassageDiagnosticsParams>, R"(["u", null])",
     "invalid type: null, expected a string"},
    {"passageDiagnostics: short array", fault<TolmPassageDiagnosticsParams>, R"(["u"])",
     "invalid length 1, expected struct TolmPassageDiagnosticsParams with 2 elements"},
    {"passageDiagnostics: members visited in key order", fault<TolmPassageDiagnosticsParams>,
     R"({"workspace_uri":true,"passage_name":1})", "invalid type: integer `1`, expected a string"},
    {"passageDiagnostics: wrong type beats missing field", fault<TolmPassageDiagnosticsParams>,
     R"({"workspace_uri":true})", "invalid type: boolean `true`, expected a string"},

    {"watchVariables: two elements", fault<TolmWatchVariablesParams>, R"(["u", "P"])",
     "invalid length 2, expected struct TolmWatchVariablesParams with 3 elements"},
    {"watchVariables: null filter", fault<TolmWatchVariablesParams>, R"(["u", "P", null])", ""},
    {"watchVariables: filter list", fault<TolmWatchVariablesParams>, R"(["u", "P", ["$a", "$b"]])", ""},
    {"watchVariables: missing passage", fault<TolmWatchVariablesParams>, R"({"workspace_uri":"u","filter":null})",
     "missing field `at_passage`"},

    {"updatePositions: empty list", fault<TolmUpdatePositionsParams>, R"({"workspace_uri":"u","updates":[]})", ""},
    {"updatePositions: null list", fault<TolmUpdatePositionsParams>, R"({"workspace_uri":"u","updates":null})",
     "invalid type: null, expected a sequence"},
    {"updatePositions: missing list", fault<TolmUpdatePositionsParams>, R"({"workspace_uri":"u"})",
     "missing field `updates`"},
    {"updatePositions: element without position_y", fault<TolmUpdatePositionsParams>,
     R"({"workspace_uri":"u","updates":[{"passage_name":"A","position_x":1,"position_y":2},
                                        {"passage_name":"B","position_x":1}]})",
     "missing field `position_y`"},
    {"updatePositions: positional element", fault<TolmUpdatePositionsParams>,
     R"({"workspace_uri":"u","updates":[["A", 1, 2.5, null, null]]})", ""},
    {"updatePositions: short positional element", fault<TolmUpdatePositionsParams>,
     R"({"workspace_uri":"u","updates":[["A", 1, 2.5]]})",
     "invalid length 3, expected struct TolmPositionUpdate with 5 elements"},
    {"updatePositions: element a string", fault<TolmUpdatePositionsParams>, R"({"workspace_uri":"u","updates":["A"]})",
     "invalid type: string \"A\", expected struct TolmPositionUpdate"},
    {"updatePositions: position a string", fault<TolmUpdatePositionsParams>,
     R"({"workspace_uri":"u","updates":[{"passage_name":"A","position_x":"1","position_y":2}]})",
     "invalid type: string \"1\", expected f64"},
    {"updatePositions: position null", fault<TolmUpdatePositionsParams>,
     R"({"workspace_uri":"u","updates":[{"passage_name":"A","position_x":null,"position_y":2}]})",
     "invalid type: null, expected f64"},
    {"updatePositions: short array", fault<TolmUpdatePositionsParams>, R"(["u"])",
     "invalid length 1, expected struct TolmUpdatePositionsParams with 2 elements"},

    {"clientReady: any members", fault<TolmClientReadyParams>, R"({"a":1,"workspace_uri":null,"b":[{}]})", ""},
    {"clientReady: empty array", fault<TolmClientReadyParams>, R"([])", ""},
    {"clientReady: array of a number", fault<TolmClientReadyParams>, R"([1])",
     "invalid length 1, expected fewer elements in array"},
    {"clientReady: null", fault<TolmClientReadyParams>, R"(null)",
     "invalid type: null, expected struct TolmClientReadyParams"},

    {"formatSwitchComplete: zero", fault<TolmFormatSwitchCompleteParams>, R"({"workspace_uri":"u","switched_count":0})",
     ""},
    {"formatSwitchComplete: u32 max", fault<TolmFormatSwitchCompleteParams>,
     R"({"workspace_uri":"u","switched_count":4294967295})", ""},
    {"formatSwitchComplete: negative", fault<TolmFormatSwitchCompleteParams>,
     R"({"workspace_uri":"u","switched_count":-1})", "invalid value: integer `-1`, expected u32"},
    {"formatSwitchComplete: above u32", fault<TolmFormatSwitchCompleteParams>,
     R"({"workspace_uri":"u","switched_count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
    {"formatSwitchComplete: fraction", fault<TolmFormatSwitchCompleteParams>,
     R"({"workspace_uri":"u","switched_count":1.5})", "invalid type: floating point `1.5`, expected u32"},
    {"formatSwitchComplete: integral float", fault<TolmFormatSwitchCompleteParams>,
     R"({"workspace_uri":"u","switched_count":1.0})", "invalid type: floating point `1.0`, expected u32"},
    {"formatSwitchComplete: exponent", fault<TolmFormatSwitchCompleteParams>,
     R"({"workspace_uri":"u","switched_count":1e2})", "invalid type: floating point `100.0`, expected u32"},
    {"formatSwitchComplete: string count", fault<TolmFormatSwitchCompleteParams>,
     R"({"workspace_uri":"u","switched_count":"3"})", "invalid type: string \"3\", expected u32"},
    {"formatSwitchComplete: null count", fault<TolmFormatSwitchCompleteParams>,
     R"({"workspace_uri":"u","switched_count":null})", "invalid type: null, expected u32"},
    {"formatSwitchComplete: short array", fault<TolmFormatSwitchCompleteParams>, R"(["u"])",
     "invalid length 1, expected struct TolmFormatSwitchCompleteParams with 2 elements"},

    {"formats/list: empty object", fault<TolmFormatsListParams>, R"({})", ""},
    {"formats/list: empty array", fault<TolmFormatsListParams>, R"([])", ""},
    {"formats/list: null override", fault<TolmFormatsListParams>, R"({"path_override":null})", ""},
    {"formats/list: null uri", fault<TolmFormatsListParams>, R"({"workspace_uri":null})",
     "invalid type: null, expected a string"},
    {"formats/list: null uri element", fault<TolmFormatsListParams>, R"([null])",
     "invalid type: null, expected a string"},
    {"formats/list: three elements", fault<TolmFormatsListParams>, R"(["u", "p", "x"])",
     "invalid length 3, expected fewer elements in array"},
    {"formats/list: bare string", fault<TolmFormatsListParams>, R"("u")",
     "invalid type: string \"u\", expected struct TolmFormatsListParams"},
    {"formats/refresh: empty array", fault<TolmFormatsRefreshParams>, R"([])", ""},
    {"formats/refresh: uri only", fault<TolmFormatsRefreshParams>, R"(["u"])", ""},
    {"formats/refresh: path of wrong type", fault<TolmFormatsRefreshParams>, R"({"storyformats_path":1})",
     "invalid type: integer `1`, expected a string"},
};

// The comparison is an EXPECT, so one wrong row is reported and the loop goes on to the others.
TEST(ParseParams, AcceptsOrRefusesWithExactText) {
    for (const auto& c : kCases) {
        // The trace lives for one iteration, so a failure message names just its own row.
        SCOPED_TRACE(c.label);
        // The reader returns a std::string, so the comparison with the const char* is by content
        // and not by address. The parsed json is a temporary that lives until the statement ends,
        // which is long enough for a reader that takes it by reference.
        EXPECT_EQ(c.reader(json::parse(c.params)), c.error);
    }
}

// A request may carry no params member at all, which is not the same as carrying an empty object
// or null. The pointer overload stands for that with a null pointer, and the refusal must not
// depend on whether the record has required members.
TEST(ParseParams, AbsentParamsMemberIsRefusedForEveryRecord) {
    // A json null would not do here: it is a present value and gets the "invalid type: null,
    // expected struct" message instead.
    const json* absent = nullptr;
    // The three records are held to one shared constant, so this message cannot name the record as
    // the type errors do.
    EXPECT_EQ(parse_params<TolmGraphParams>(absent).error(), kMissingParamsMessage);
    // This record and the formats list accept both {} and [] in the table, so a refusal here can
    // only come from the member being absent.
    EXPECT_EQ(parse_params<TolmClientReadyParams>(absent).error(), kMissingParamsMessage);
    EXPECT_EQ(parse_params<TolmFormatsListParams>(absent).error(), kMissingParamsMessage);
    // Built with json::object() because a default-constructed json is null, which this record
    // refuses.
    const json present = json::object();
    // The counterpart to the null pointer: the same overload reads a value that is there in the
    // usual way.
    EXPECT_TRUE(parse_params<TolmClientReadyParams>(&present).ok());
}

// The two texts reach the same record by different routes. In the array, start_passage and
// compiler_path are null and the five elements after them are left off; in the object,
// compiler_path is null and the other optional members are missing. Both must end with no value in
// the optionals.
TEST(ParseParams, LeftOffAndNullOptionalsHaveNoValue) {
    for (const char* text : {R"(["u", null, null])", R"({"workspace_uri":"u","compiler_path":null})"}) {
        // Both forms run through the same checks, so the text is needed to tell which one failed.
        SCOPED_TRACE(text);
        auto build = parse_params<TolmBuildParams>(json::parse(text));
        // This has to be an ASSERT, since the lines below reach through the result. A failure
        // leaves the whole test, so the second text is not tried after the first has failed.
        ASSERT_TRUE(build.ok()) << build.error();
        EXPECT_EQ(build->workspace_uri, "u");
        // Tests presence and not content: an optional holding an empty string would fail here.
        EXPECT_FALSE(build->start_passage);
        EXPECT_FALSE(build->compiler_path);
        EXPECT_FALSE(build->source_dir);
        EXPECT_FALSE(build->output_dir);
        EXPECT_FALSE(build->storyformats_path);
        EXPECT_FALSE(build->managed_storyformats_path);
        // No list is distinct from an empty list; a null or missing member must not turn into a
        // present but empty vector.
        EXPECT_FALSE(build->flags);
    }
}

// The table accepts a full build array but cannot see where its elements went. Here the seven
// elements after the uri all differ, so two keys swapped in the reading order would show up.
TEST(ParseParams, FullPositionalBuildFillsEveryKeyInOrder) {
    auto play = parse_params<TolmPlayParams>(
        json::parse(R"(["u", "Start", "/bin/tweego", "src", "out", "sf", "msf", ["-t", ""]])"));
    ASSERT_TRUE(play.ok()) << play.error();
    // An optional equals a plain value only when it holds one, so these comparisons check presence
    // as well as content.
    EXPECT_EQ(play->start_passage, "Start");
    EXPECT_EQ(play->compiler_path, "/bin/tweego");
    EXPECT_EQ(play->source_dir, "src");
    EXPECT_EQ(play->output_dir, "out");
    EXPECT_EQ(play->storyformats_path, "sf");
    EXPECT_EQ(play->managed_storyformats_path, "msf");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    // The empty string is there to show that blank flags are kept as elements and not filtered
    // out.
    EXPECT_EQ(play->flags, (std::vector<std::string>{"-t", ""}));
}

// Here workspace_uri is a plain string with a default, not an optional. Leaving it out gives "",
// while an explicit null is refused, as the table's "null uri" rows show.
TEST(ParseParams, DefaultedUriIsEmptyWhenNotGiven) {
    // No members, no elements, and only the other member given: three ways for the uri to be left
    // out.
    for (const char* text : {"{}", "[]", R"({"path_override":null})"}) {
        SCOPED_TRACE(text);
        auto list = parse_params<TolmFormatsListParams>(json::parse(text));
        ASSERT_TRUE(list.ok()) << list.error();
        EXPECT_EQ(list->workspace_uri, "");
        EXPECT_FALSE(list->path_override);
    }
    // The second record with a defaulted uri, this time with both elements given, to show that the
    // default gives way to a received value and that the uri comes before the path.
    auto refresh = parse_params<TolmFormatsRefreshParams>(json::parse(R"(["u", "/formats"])"));
    ASSERT_TRUE(refresh.ok());
    EXPECT_EQ(refresh->workspace_uri, "u");
    EXPECT_EQ(refresh->storyformats_path, "/formats");
}

// One list mixes an object element with a positional one, so both forms are converted by the same
// call. Coordinates are doubles, and JSON integers must be taken as well as fractions.
TEST(ParseParams, PositionsAreReadAsFloatsInEitherForm) {
    // The numbers cover the ways nlohmann::json stores one: 10 and 18446744073709551615 as
    // unsigned, -3 as signed and 1.25 as floating point. A reader that handled fewer of these
    // would refuse or distort a coordinate. The unknown `extra` member must be ignored inside list
    // elements too.
    auto params = parse_params<TolmUpdatePositionsParams>(json::parse(R"({"workspace_uri":"u","updates":[
        {"passage_name":"A","position_x":10,"position_y":-3,"group":"g","extra":true},
        ["B", 1.25, 18446744073709551615, null, "red"]]})"));
    ASSERT_TRUE(params.ok()) << params.error();
    // An ASSERT, because indexing updates[1] in a shorter vector would be undefined behaviour.
    ASSERT_EQ(params->updates.size(), 2u);
    const auto& a = params->updates[0];
    EXPECT_EQ(a.passage_name, "A");
    EXPECT_DOUBLE_EQ(a.position_x, 10.0);
    EXPECT_DOUBLE_EQ(a.position_y, -3.0);
    EXPECT_EQ(a.group, "g");
    // The object leaves color out, while the positional element below passes null for its group;
    // both must come out as no value.
    EXPECT_FALSE(a.color);
    const auto& b = params->updates[1];
    EXPECT_EQ(b.passage_name, "B");
    EXPECT_DOUBLE_EQ(b.position_x, 1.25);
    // The input is 2^64 - 1, which needs 64 bits while a double has 53, so it rounds to 2^64. The
    // literal rounds the same way, and the two compare equal.
    EXPECT_DOUBLE_EQ(b.position_y, 18446744073709551615.0);
    EXPECT_FALSE(b.group);
    EXPECT_EQ(b.color, "red");
}

// The table shows that 4294967295 is accepted and 4294967296 refused; this test adds that the
// accepted bound arrives unchanged.
TEST(ParseParams, CountBoundsAreKept) {
    auto max = parse_params<TolmFormatSwitchCompleteParams>(json::parse(R"(["u", 4294967295])"));
    ASSERT_TRUE(max.ok());
    // The value is 2^32 - 1, which would be lost if the count passed through a signed 32-bit type
    // on the way.
    EXPECT_EQ(max->switched_count, 4294967295u);
    // A signed integer value built in code is accepted when it is in range.
    auto built = parse_params<TolmFormatSwitchCompleteParams>(json::array({"u", json(std::int64_t{7})}));
    // The parser stores non-negative integers as unsigned, so a signed 7 arises only in a value
    // built by code. The range check must therefore go by the number and not by its stored type.
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built->switched_count, 7u);
}

// The last value wins because the JSON parser overwrites the earlier member while building the
// object, so the reader sees a single workspace_uri. Parsing in a way that kept the first value or
// refused duplicates would break this.
TEST(ParseParams, RepeatedKeyCountsWithItsLastValue) {
    auto graph = parse_params<TolmGraphParams>(json::parse(R"({"workspace_uri":"a","workspace_uri":"b"})"));
    ASSERT_TRUE(graph.ok());
    EXPECT_EQ(graph->workspace_uri, "b");
}

TEST(ParseParams, ReceivedStringsAreQuotedWithEscapes) {
    // Built from a std::string and not parsed, because JSON text may not hold raw control
    // characters. A bare string is refused as params, which is what puts it into the message.
    json params = std::string("a\"b\\c\n\t\x01\x7f\xc2\x85 \xc3\xa9");
    // The expected text is itself a C++ literal, so each backslash of the message is doubled: one
    // backslash in the input becomes two in the message and four here.
    EXPECT_EQ(parse_params<TolmGraphParams>(params).error(),
              "invalid type: string \"a\\\"b\\\\c\\n\\t\\u{1}\\u{7f}\\u{85} \xc3\xa9\", expected struct TolmGraphParams");
}

// These digits end up in "floating point" errors. That is why the table's 1e2 is reported as
// `100.0`.
TEST(JsonRead, FloatsAreWrittenWithoutExponent) {
    using json_read::format_float;
    // The trailing ".0" keeps a whole float distinct from an integer in the message.
    EXPECT_EQ(format_float(1.0), "1.0");
    // 0.1 has no exact binary form, so the digits must be the shortest ones that read back to the
    // same double, not its full expansion.
    EXPECT_EQ(format_float(0.1), "0.1");
    EXPECT_EQ(format_float(-2.5), "-2.5");
    // Small values are padded with zeros in place of an exponent: 1.5e-7 has six zeros after the
    // point before the 15.
    EXPECT_EQ(format_float(1.5e-7), "0.00000015");
    // 1e21 is beyond the 64-bit integer range, which ends near 1.8e19, so whole values cannot be
    // written by way of an integer.
    EXPECT_EQ(format_float(1e21), "1000000000000000000000.0");
}

// Spot checks at the first, tenth and last places. An entry inserted after the tenth and before
// the last would go unnoticed here.
TEST(Requests, MethodsInRegistrationOrder) {
    EXPECT_EQ(kCustomRequestMethods.front(), "tolm/graph");
    // Adding or removing an entry ahead of this one shifts the index and fails the check.
    EXPECT_EQ(kCustomRequestMethods[9], "tolm/reindexWorkspace");
    EXPECT_EQ(kCustomRequestMethods.back(), "tolm/formats/refresh");
    // Settled by the compiler, so a wrong reply type stops the build instead of failing at run
    // time.
    static_assert(std::is_same_v<TolmClientReadyRequest::Result, TolmClientReadyResponse>);
}

}  // namespace
}  // namespace tolm_server::lsp_ext
