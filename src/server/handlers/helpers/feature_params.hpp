#pragma once
// Reading the parts of a standard feature request that every handler needs:
// the document it addresses (as the key of the per-document maps) and the
// cursor position. Malformed parameters read as absent, never as errors.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolm_server::handlers::helpers::feature_params {

using json = nlohmann::json;

// A protocol position: zero-based line, UTF-16 column.
struct ProtocolPosition {
    std::uint32_t line = 0;
    std::uint32_t character = 0;
    bool operator==(const ProtocolPosition&) const = default;
};

// The key of a document URI in the per-document maps (normalize_file_uri of
// the parsed URI); text that is no URI at all stays as sent.
std::string document_key(std::string_view uri);

// params.textDocument.uri, normalised with document_key.
std::optional<std::string> text_document_key(const json& params);

// params.position; none when it is missing or not two non-negative integers.
std::optional<ProtocolPosition> position(const json& params);

// One protocol position object; none when it is not two non-negative integers.
std::optional<ProtocolPosition> position_value(const json& position);

}  // namespace tolm_server::handlers::helpers::feature_params
