// The structure features over every real story of the corpus (CRLF files,
// metadata headers, last passages without a line feed, all four formats):
// every range they answer is a valid protocol range of the file, selection
// chains nest strictly, and linked editing covers exactly the passage name.
#include <gtest/gtest.h>

#include <filesystem>

#include "server/handlers/code_lens.hpp"
#include "server/handlers/document_links.hpp"
#include "server/handlers/folding.hpp"
#include "server/handlers/helpers/indexing.hpp"
#include "server/handlers/helpers/position.hpp"
#include "server/handlers/inlay_hints.hpp"
#include "server/handlers/linked_editing.hpp"
#include "server/handlers/selection_range.hpp"
#include "server/handlers/symbols.hpp"
#include "server/jsonrpc/fake_transport.hpp"
#include "support/corpus_files.hpp"

namespace tolm_server::handlers {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A position inside the text: its line exists and its column lies within
// that line (line feed and carriage return excluded).
::testing::AssertionResult valid_position(std::string_view text, const json& p) {
    std::size_t line_start = 0;
    for (int l = 0; l < p["line"].get<int>(); ++l) {
        const std::size_t lf = text.find('\n', line_start);
        if (lf == std::string_view::npos) return ::testing::AssertionFailure() << "no line " << p;
        line_start = lf + 1;
    }
    std::size_t end = text.find('\n', line_start);
    if (end == std::string_view::npos) end = text.size();
    if (end > line_start && text[end - 1] == '\r') --end;
    // Columns count UTF-16 units, not bytes, and the column just past the last character is
    // accepted: "ab\r\n" allows 0 to 2.
    const auto columns = helpers::position::utf16_len(text.substr(line_start, end - line_start));
    if (p["character"].get<std::uint32_t>() > columns) return ::testing::AssertionFailure() << "past the line " << p;
    return ::testing::AssertionSuccess();
}

// Equal positions count as ordered, so an empty range passes valid_range and a range may share an
// edge with the one around it.
bool before_or_at(const json& a, const json& b) {
    return a["line"] < b["line"] || (a["line"] == b["line"] && a["character"] <= b["character"]);
}

::testing::AssertionResult valid_range(std::string_view text, const json& r) {
    if (auto s = valid_position(text, r["start"]); !s) return s;
    if (auto e = valid_position(text, r["end"]); !e) return e;
    if (!before_or_at(r["start"], r["end"])) return ::testing::AssertionFailure() << "reversed " << r;
    return ::testing::AssertionSuccess();
}

// Containment is not strict, since a range holds itself; the walk over selection chains therefore
// tests inequality separately.
bool holds(const json& outer, const json& inner) {
    return before_or_at(outer["start"], inner["start"]) && before_or_at(inner["end"], outer["end"]);
}

// Expects a range that valid_range has accepted, because a reversed one gives no usable length for
// substr.
std::string text_of(std::string_view text, const json& r) {
    const auto from = helpers::position::position_to_byte_offset(text, r["start"]["line"], r["start"]["character"]);
    const auto to = helpers::position::position_to_byte_offset(text, r["end"]["line"], r["end"]["character"]);
    return std::string(text.substr(from, to - from));
}

// Asks the handlers about one document and checks the answers against text, which must be the text
// the state holds for uri, since all positions are measured in it.
void check_document(state::StateLock& lock, const std::string& uri, const std::string& text,
                    const tolm_core::document::Document& document) {
    const json doc{{"textDocument", {{"uri", uri}}}};
    const json symbols = semantic::document_symbol(lock, doc);
    // An answer that is not an array, such as null, is read as an empty list, so a document
    // without symbols passes.
    for (const auto& s : symbols.is_array() ? symbols : json::array()) {
        EXPECT_TRUE(valid_range(text, s["range"])) << uri;
        EXPECT_TRUE(holds(s["range"], s["selectionRange"])) << uri << " " << s;
    }
    const json folds = structure::folding_range(lock, doc);
    for (const auto& f : folds.is_array() ? folds : json::array()) {
        EXPECT_LE(f["startLine"], f["endLine"]) << uri;
        // A fold gives lines only, so column 0 is enough to prove that its last line exists; the
        // comparison above then bounds the first.
        EXPECT_TRUE(valid_position(text, {{"line", f["endLine"]}, {"character", 0}})) << uri << " " << f;
    }
    for (const json& answer : {semantic::code_lens(lock, doc), structure::document_link(lock, doc, false)}) {
        for (const auto& item : answer.is_array() ? answer : json::array()) {
            EXPECT_TRUE(valid_range(text, item["range"])) << uri;
        }
    }
    const json hints = semantic::inlay_hint(lock, doc, false);
    for (const auto& h : hints.is_array() ? hints : json::array()) EXPECT_TRUE(valid_position(text, h["position"]));

    // Selections at every header, body start and link, and linked editing
    // on every header.
    json positions = json::array();
    const helpers::position::LineIndex lines(text);
    for (const auto& passage : document.passages) {
        // Spans count from the passage's base_offset, so the sum is the byte offset in the file
        // that LineIndex expects.
        const auto start = lines.position(passage.base_offset + passage.span.start);
        positions.push_back(helpers::position::to_json(start));
        // A header on the last line has no line below it; that position is still sent and is
        // skipped when the chains are checked.
        positions.push_back({{"line", start.line + 1}, {"character", 0}});
        for (const auto& link : passage.links) {
            positions.push_back(helpers::position::to_json(lines.position(passage.base_offset + link.span.start + 2)));
        }
        const json linked = editing::linked_editing_range(
            lock, {{"textDocument", {{"uri", uri}}}, {"position", helpers::position::to_json(start)}});
        if (!linked.is_object()) continue;
        for (const auto& r : linked["ranges"]) {
            // The range must be proven first, because text_of cuts the text with it; a failure
            // here ends check_document, not the whole test.
            ASSERT_TRUE(valid_range(text, r)) << uri;
            EXPECT_EQ(text_of(text, r), passage.name) << uri << " " << r;
        }
    }
    json request = doc;
    request["positions"] = positions;
    const json chains = structure::selection_range(lock, request);
    ASSERT_TRUE(chains.is_array()) << uri;
    // Chain i answers position i, so the sizes must agree before the loop indexes both.
    ASSERT_EQ(chains.size(), positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (!valid_position(text, positions[i])) continue;
        const json* level = &chains[i];
        // An empty range at the position acts as the cursor, and the innermost selection must hold
        // it.
        ASSERT_TRUE(holds((*level)["range"], {{"start", positions[i]}, {"end", positions[i]}})) << uri;
        while (level) {
            ASSERT_TRUE(valid_range(text, (*level)["range"])) << uri;
            if (!level->contains("parent")) break;
            const json& parent = (*level)["parent"];
            // Both tests together demand a strictly wider parent, so a repeated range fails.
            ASSERT_TRUE(holds(parent["range"], (*level)["range"]) && parent["range"] != (*level)["range"])
                << uri << " " << chains[i];
            level = &parent;
        }
    }
}

TEST(StructureCorpus, EveryRangeIsValidOnRealStories) {
    const fs::path corpus = TOLM_CORPUS_DIR;
    if (auto why = tolm_test::missing_corpus(corpus)) GTEST_SKIP() << *why;
    std::size_t documents = 0;
    for (const char* format : {"sugarcube", "harlowe", "chapbook", "snowman"}) {
        for (const auto& story : fs::directory_iterator(corpus / format)) {
            // Each story gets its own state and client, so nothing indexed for one can show up in
            // another.
            jsonrpc::FakeTransport transport;
            jsonrpc::Client client{std::make_shared<jsonrpc::detail::Connection>(transport)};
            auto inner = std::make_shared<state::StateLock>();
            const auto root = tolm_core::uri::Url::from_file_path(story.path().string()).value();
            // The write guard is a temporary and is gone at the end of this statement, before
            // indexing starts on the same state.
            inner->write()->workspace = tolm_core::workspace::Workspace(root);
            ASSERT_TRUE(helpers::indexing::index_workspace(inner, client)) << story.path();

            std::vector<std::pair<std::string, std::string>> texts;
            {
                // Texts are copied under the read guard, whose block ends before check_document
                // passes the lock to the handlers.
                auto guard = inner->read();
                for (const auto& [uri, text] : guard->open_documents) texts.emplace_back(uri, text);
            }
            for (const auto& [uri, text] : texts) {
                std::optional<tolm_core::document::Document> document;
                if (const auto* stored = inner->read()->workspace.get_document(uri)) document = *stored;
                if (!document) continue;
                check_document(*inner, uri, text, *document);
                ++documents;
            }
        }
    }
    // Without this, a corpus whose folders hold no documents would pass with nothing checked.
    EXPECT_GT(documents, 0u);
}

}  // namespace
}  // namespace tolm_server::handlers
