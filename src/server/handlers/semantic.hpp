#pragma once
// "textDocument/semanticTokens/full": the token groups that the format
// plugins left in the token cache, cut per line, measured in UTF-16 and sent
// in the protocol's relative five-number encoding.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/span.hpp"
#include "core/workspace/workspace.hpp"
#include "formats/plugin/parse_result.hpp"
#include "server/jsonrpc/message.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::semantic {

using json = nlohmann::json;

// One token piece on one line; columns and lengths in UTF-16 code units.
struct AbsoluteToken {
    std::uint32_t line = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint32_t token_type = 0;
    std::uint32_t modifiers = 0;
    bool operator==(const AbsoluteToken&) const = default;
};

// One token as the protocol sends it, relative to the one before.
struct SemanticToken {
    std::uint32_t delta_line = 0;
    std::uint32_t delta_start = 0;
    std::uint32_t length = 0;
    std::uint32_t token_type = 0;
    std::uint32_t token_modifiers_bitset = 0;
    bool operator==(const SemanticToken&) const = default;
};

// Groups in order, tokens in order, one piece per covered line; empty pieces,
// pieces of newlines and tokens beyond the text are dropped. `cancelled`,
// when given, is asked every few thousand tokens; true stops the conversion
// (the result is then incomplete). `group_starts` receives where each
// group's pieces begin. `not_links`: the byte ranges, sorted, of link
// records that are no links at all (`plain_link_ranges`); a `link` token
// covering exactly one of them is dropped. `version`: the story's version
// of its format; a token marked deprecated whose macro is not deprecated in
// that version loses the mark (a story that names none keeps every mark).
std::vector<AbsoluteToken> convert_semantic_tokens(
    std::string_view text, const std::vector<tolm_formats::plugin::PassageTokenGroup>& groups,
    const std::function<bool()>& cancelled = {}, std::vector<std::size_t>* group_starts = nullptr,
    const std::vector<tolm_core::ByteRange>& not_links = {},
    std::optional<tolm_core::workspace::FormatVersion> version = std::nullopt);

// The byte ranges, sorted, of the links of the document stored under `uri`
// that are no links at all in this workspace (a hook holding a bare name no
// passage has), whose `link` tokens the answer leaves out.
std::vector<tolm_core::ByteRange> plain_link_ranges(const tolm_core::workspace::Workspace& workspace,
                                                    std::string_view uri);

// In line and column order, overlaps cut so that the inner token wins (see
// `for_each_encoded`), then deltas against the previous piece.
std::vector<SemanticToken> encode_semantic_tokens(const std::vector<AbsoluteToken>& tokens);

// The whole request under the read side of the state lock: null without
// cached groups, empty data without text, `resultId` from the document version.
json semantic_tokens_full(state::StateLock& inner, const json& params);

// The same answer as `semantic_tokens_full`, written straight as JSON text.
// The state lock is held only to copy the text and the token groups, so a
// large file neither holds writers back nor, behind a waiting writer, later
// readers. `cancelled` is asked now and then; once it answers true the work
// stops and an error reply comes back (the dispatcher answers with the
// cancellation error).
jsonrpc::Reply semantic_tokens_reply(state::StateLock& inner, const json& params,
                                     const std::function<bool()>& cancelled);

}  // namespace tolm_server::handlers::semantic
