/*
 * Exercises the path of a text edit sent by the client: read_content_changes turns the JSON list
 * into ContentChange values, apply_document_changes applies them to the text in ServerStateInner,
 * and merge_did_change folds two queued notifications into one. The tests walk through tables of
 * inputs, and the name or input printed after each check tells which row failed. The last test
 * chains the three functions, so folding is also judged by the text it finally gives.
 */
#include "server/handlers/sync.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tolm_server::handlers::sync;
using tolm_server::handlers::helpers::position::Position;
using tolm_server::handlers::helpers::position::Range;
using tolm_server::state::ServerStateInner;

// Lines and columns count from zero and the end is exclusive, so equal start and end positions
// insert without removing anything. ranged(0, 5, 0, 5, "!") turns "hello\nworld" into
// "hello!\nworld".
ContentChange ranged(std::uint32_t l1, std::uint32_t c1, std::uint32_t l2, std::uint32_t c2, std::string text) {
    return {Range{Position{l1, c1}, Position{l2, c2}}, std::move(text)};
}
// A change without a range replaces the whole text, whatever earlier changes of the same list did
// to it.
ContentChange whole(std::string text) { return {std::nullopt, std::move(text)}; }

const tolm_core::uri::Url kUri = *tolm_core::uri::Url::parse("file:///proj/a.tw");

// `held`: the text in open_documents (none: no entry); `snapshot`: whether
// the workspace holds a document with a snapshot of that text.
struct Case {
    const char* name;
    std::optional<std::string> held;
    bool snapshot;
    std::vector<ContentChange> changes;
    std::string expected;
};

// Each range refers to the text that the changes before it left, not to the text at the start. In
// the case across lines, "one\ntwo\nthree" becomes "one\ntwo\nTHree", then "oN\nTwo\nTHree", and
// the last change removes the line feed to give "oN\nTwoTHree".
TEST(ApplyDocumentChanges, ResolvesChangesInOrderAgainstTheEvolvingText) {
    // In the emoji case the emoji takes UTF-16 columns 1 and 2 but four bytes, so column 3 is the
    // "b" at byte 5. The literal is split before "bc" because those letters would otherwise be
    // read as more digits of the hex escape.
    const std::vector<Case> cases = {
        {"empty list keeps the text", "abc", true, {}, "abc"},
        {"empty list without a text", std::nullopt, false, {}, ""},
        {"full replacement", "abc", true, {whole("xyz")}, "xyz"},
        {"two ranged edits, second placed after the first", "hello\nworld", true,
         {ranged(0, 5, 0, 5, "!"), ranged(1, 0, 1, 5, "there")}, "hello!\nthere"},
        {"UTF-16 columns past an emoji", "a\xF0\x9F\x8E\x89" "bc", true, {ranged(0, 3, 0, 4, "X")},
         "a\xF0\x9F\x8E\x89Xc"},
        {"column past the line end clamps to its line feed", "ab\ncd", true, {ranged(0, 99, 0, 99, "!")}, "ab!\ncd"},
        {"full text then a ranged edit applies both", "old", true, {whole("new"), ranged(0, 0, 0, 0, ">")}, ">new"},
        {"ranged edits without a workspace document keep the held text", "abc", false,
         {ranged(0, 3, 0, 3, "d"), ranged(0, 0, 0, 0, "<")}, "<abcd"},
        {"ranged edit with nothing held starts from the empty text", std::nullopt, false, {ranged(0, 0, 0, 0, "x")},
         "x"},
        {"a later edit before an earlier one, across lines", "one\ntwo\nthree", false,
         {ranged(2, 0, 2, 2, "TH"), ranged(0, 1, 1, 1, "N\nT"), ranged(1, 3, 2, 0, "")}, "oN\nTwoTHree"},
        {"edits far apart and a removed line feed", "a\nb\nc\nd", false,
         {ranged(3, 1, 3, 1, "!"), ranged(0, 0, 0, 1, ""), ranged(1, 1, 2, 0, "")}, "\nbc\nd!"},
    };
    for (const auto& c : cases) {
        // A fresh state for each case, so no text or document of an earlier row is left under the
        // shared kUri.
        ServerStateInner inner;
        if (c.held) inner.open_documents[kUri.as_str()] = *c.held;
        if (c.snapshot) {
            tolm_core::document::Document document;
            document.uri = kUri.as_str();
            // The snapshot starts equal to the held text; the check further down demands that both
            // are still equal after the changes.
            document.set_snapshot_from_text(c.held.value_or(""));
            inner.workspace.insert_document(std::move(document));
        }
        const std::string before = c.held.value_or("");
        const auto applied = apply_document_changes(inner, kUri, 7, c.changes);
        // Indexing creates an empty entry if there is none, so the case with neither text nor
        // changes passes whether or not an entry was made.
        const std::string& after = inner.open_documents[kUri.as_str()];
        EXPECT_EQ(after, c.expected) << c.name;
        // The span the ranged changes touched: the text outside it is the same
        // before and after.
        if (applied.edited && !applied.replaced) {
            // substr throws for a start beyond the size, so the bounds come first. old_end counts
            // in the old text and new_end in the new: for "hello\nworld" to "hello!\nthere", a
            // start of 5 with ends 11 and 12 fits.
            ASSERT_LE(applied.old_end, before.size()) << c.name;
            ASSERT_LE(applied.new_end, after.size()) << c.name;
            EXPECT_EQ(before.substr(0, applied.start), after.substr(0, applied.start)) << c.name;
            EXPECT_EQ(before.substr(applied.old_end), after.substr(applied.new_end)) << c.name;
        }
        const auto* document = inner.workspace.get_document(kUri);
        // An empty change list is left out, so nothing is demanded of the version or snapshot in
        // that case.
        if (c.snapshot && !c.changes.empty()) {
            ASSERT_TRUE(document && document->snapshot) << c.name;
            EXPECT_EQ(document->snapshot->text.to_string(), c.expected) << c.name;
            EXPECT_EQ(document->version, 7) << c.name;
        }
        // Applying changes must not add a document to a workspace that had none.
        if (!c.snapshot) EXPECT_EQ(document, nullptr) << c.name;
    }
}

// Reading keeps the entries before the first malformed one and drops the rest, with the reason
// written to the second argument. For a list of "ok", 7 and "after" it returns just "ok" and names
// change 1, counted from zero.
TEST(ReadContentChanges, ReadsRangesAndStopsAtTheFirstMalformedEntry) {
    std::string refused;
    auto changes = read_content_changes(nlohmann::json::parse(R"([
        {"text": "all"},
        {"range": {"start": {"line": 1, "character": 2}, "end": {"line": 3, "character": 4}}, "text": "x"},
        {"range": null, "text": "null range"}
    ])"),
                                        &refused);
    // An empty reason is how a fully read list is told from one cut short. A null range is read
    // like an absent one.
    EXPECT_EQ(refused, "");
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_FALSE(changes[0].range);
    EXPECT_EQ(changes[1].range, (Range{Position{1, 2}, Position{3, 4}}));
    EXPECT_EQ(changes[2].text, "null range");
    EXPECT_FALSE(changes[2].range);

    const std::pair<const char*, const char*> malformed[] = {
        {R"(5)", "contentChanges is not a list"},
        {R"([{"text": "ok"}, 7, {"text": "after"}])", "change 1 is not an object"},
        {R"([{"text": 5}])", "change 0 has no text"},
        {R"([{"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}}}])",
         "change 0 has no text"},
        {R"([{"text": "ok"}, {"range": 3, "text": "x"}])", "change 1 has a range that is not an object"},
        {R"([{"range": {"start": {"line": -1, "character": 0}, "end": {"line": 0, "character": 0}}, "text": "x"}])",
         "change 0 has a range that does not read"},
        {R"([{"range": {"start": {"line": 0, "character": 0}}, "text": "x"}])",
         "change 0 has a range that does not read"},
    };
    for (const auto& [input, why] : malformed) {
        // Cleared so that a reason left by the previous input cannot satisfy the check.
        refused.clear();
        changes = read_content_changes(nlohmann::json::parse(input), &refused);
        EXPECT_EQ(refused, why) << input;
        // Only what came before the malformed entry.
        for (const auto& c : changes) EXPECT_EQ(c.text, "ok") << input;
    }
}

}  // namespace

// On success the queued notification is changed in place: it takes the newer version and the newer
// changes after its own. On refusal the function returns false and must leave the queued one as it
// was.
TEST(MergeDidChange, FoldsEditsOfOneDocumentInOrder) {
    using json = nlohmann::json;
    auto change = [](const char* uri, int version, json changes) {
        return json{{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", std::move(changes)}};
    };
    // json::array keeps this a list even with one element, while the inner braces around a name
    // and a value make an object.
    const json a1 = json::array({json{{"text", "x"}}});
    const json a2 = json::array({json{{"range", {{"start", {{"line", 0}, {"character", 1}}},
                                                  {"end", {{"line", 0}, {"character", 1}}}}},
                                      {"text", "y"}}});
    struct Case {
        const char* name;
        json queued;
        json newer;
        bool merged;
        json expected;
    };
    const Case cases[] = {
        {"same document: changes follow, newest version", change("file:///a.tw", 2, a1),
         change("file:///a.tw", 3, a2), true, change("file:///a.tw", 3, json::array({a1[0], a2[0]}))},
        {"another document", change("file:///a.tw", 2, a1), change("file:///b.tw", 3, a2), false,
         change("file:///a.tw", 2, a1)},
        {"newer without changes list", change("file:///a.tw", 2, a1),
         json{{"textDocument", {{"uri", "file:///a.tw"}, {"version", 3}}}}, false, change("file:///a.tw", 2, a1)},
        {"queued not an object", json::array(), change("file:///a.tw", 3, a2), false, json::array()},
        // A malformed side is refused on its own, never folded with the other.
        {"queued change with a text that is no string", change("file:///a.tw", 2, json::array({json{{"text", 5}}})),
         change("file:///a.tw", 3, a2), false, change("file:///a.tw", 2, json::array({json{{"text", 5}}}))},
        {"newer change with a range that does not read", change("file:///a.tw", 2, a1),
         change("file:///a.tw", 3, json::array({json{{"range", {{"start", 1}}}, {"text", "z"}}})), false,
         change("file:///a.tw", 2, a1)},
        {"newer without its document", change("file:///a.tw", 2, a1), json{{"contentChanges", a2}}, false,
         change("file:///a.tw", 2, a1)},
    };
    for (const auto& c : cases) {
        // Merging edits its first argument, so it gets a copy and the table row stays as written.
        json queued = c.queued;
        EXPECT_EQ(merge_did_change(queued, c.newer), c.merged) << c.name;
        EXPECT_EQ(queued, c.expected) << c.name;
    }
    // Applied as one notification, the folded changes give the text the two
    // would have given one after the other.
    ServerStateInner inner;
    // Both folded changes insert "y" at column 1, so "ab" becomes "ayb" and then "ayyb".
    inner.open_documents[kUri.as_str()] = "ab";
    json queued = change("file:///proj/a.tw", 2, a2);
    ASSERT_TRUE(merge_did_change(queued, change("file:///proj/a.tw", 3, a2)));
    apply_document_changes(inner, kUri, 3, read_content_changes(queued["contentChanges"]));
    EXPECT_EQ(inner.open_documents[kUri.as_str()], "ayyb");
}
