// Hovers all over the real stories of the corpus: every answer is Markdown
// with a range inside its document, and nothing throws.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/uri/url.hpp"
#include "server/handlers/helpers/indexing.hpp"
#include "server/handlers/hover.hpp"
#include "server/jsonrpc/fake_transport.hpp"
#include "support/corpus_files.hpp"

namespace tolm_server::handlers::hover {
namespace {

namespace fs = std::filesystem;

// Loads each corpus entry of four formats through the real indexer, then asks for a hover at every
// 211th byte of each open document. Null answers are passed over; the others must be non-empty
// Markdown whose range has ordered lines inside the text. The whole test is skipped when the
// corpus is missing, and a final count shows that enough positions answered.
TEST(HoverCorpus, AnswersStayInsideTheirDocuments) {
    const fs::path corpus(TOLM_CORPUS_DIR);
    if (auto why = tolm_test::missing_corpus(corpus)) GTEST_SKIP() << *why;
    std::size_t answered = 0;
    for (const char* format : {"sugarcube", "harlowe", "chapbook", "snowman"}) {
        for (const auto& story : fs::directory_iterator(corpus / format)) {
            jsonrpc::FakeTransport transport;
            jsonrpc::Client client{std::make_shared<jsonrpc::detail::Connection>(transport)};
            state::StateLock inner;
            inner.write()->workspace =
                tolm_core::workspace::Workspace(*tolm_core::uri::Url::from_file_path(story.path().string()));
            // `inner` lives on the stack, so the empty deleter keeps the shared pointer from
            // freeing it. `shared` is declared later and so is destroyed first.
            auto shared = std::shared_ptr<state::StateLock>(&inner, [](state::StateLock*) {});
            ASSERT_TRUE(helpers::indexing::index_workspace(shared, client)) << story.path();

            std::vector<std::pair<std::string, std::string>> texts;
            {
                // The texts are copied out so that the read guard ends with this block, before
                // `hover` is given the same state.
                auto guard = inner.read();
                texts.assign(guard->open_documents.begin(), guard->open_documents.end());
            }
            for (const auto& [uri, text] : texts) {
                // The number of line feeds is also the index of the last line: "a\nb\n" has two,
                // and its last, empty line is 2. A range may therefore end on `lines` itself.
                const auto lines = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
                // Every 211th byte, converted to the protocol position.
                for (std::size_t offset = 0; offset < text.size(); offset += 211) {
                    const auto p = helpers::position::byte_offset_to_position(text, offset);
                    json h;
                    const json params{{"textDocument", {{"uri", uri}}},
                                      {"position", {{"line", p.line}, {"character", p.character}}}};
                    ASSERT_NO_THROW(h = hover(inner, params, helpers::markup::Markup::Markdown)) << uri << " " << offset;
                    if (h.is_null()) continue;
                    ++answered;
                    EXPECT_EQ(h["contents"]["kind"], "markdown");
                    EXPECT_FALSE(h["contents"]["value"].get<std::string>().empty()) << uri << " " << offset;
                    const json& r = h["range"];
                    ASSERT_TRUE(r.is_object()) << uri << " " << offset;
                    EXPECT_LE(r["start"]["line"].get<std::uint32_t>(), r["end"]["line"].get<std::uint32_t>());
                    EXPECT_LE(r["end"]["line"].get<std::uint32_t>(), lines) << uri << " " << offset;
                }
            }
        }
    }
    // Without this floor the test would pass even if each hover were null.
    EXPECT_GT(answered, 1000u);
}

}  // namespace
}  // namespace tolm_server::handlers::hover
