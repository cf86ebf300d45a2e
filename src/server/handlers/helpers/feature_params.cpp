/*
 * Reads the document key and cursor position out of request parameters, checking each JSON type
 * before using the value, so a malformed request yields nullopt instead of a nlohmann exception.
 * Position reading ends in read_u32 for both numbers, and one bad number discards the whole
 * position.
 */
#include "server/handlers/helpers/feature_params.hpp"

#include <limits>

#include "core/uri/url.hpp"
#include "server/handlers/helpers/uri.hpp"

namespace tolm_server::handlers::helpers::feature_params {

std::string document_key(std::string_view uri) {
    auto parsed = tolm_core::uri::Url::parse(uri);
    if (!parsed) return std::string(uri);
    return uri::normalize_file_uri(*parsed).as_str();
}

std::optional<std::string> text_document_key(const json& params) {
    if (!params.is_object()) return std::nullopt;
    auto doc = params.find("textDocument");
    if (doc == params.end() || !doc->is_object()) return std::nullopt;
    auto uri = doc->find("uri");
    if (uri == doc->end() || !uri->is_string()) return std::nullopt;
    return document_key(uri->get_ref<const std::string&>());
}

namespace {
std::optional<std::uint32_t> read_u32(const json& object, const char* key) {
    auto it = object.find(key);
    // True for signed and unsigned integers alike; a float such as 3.0 is refused.
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return static_cast<std::uint32_t>(v);
    }
    auto v = it->get<std::int64_t>();
    // Signed storage needs its own test for negatives, since -1 would otherwise cast to
    // 4294967295.
    if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}
}  // namespace

std::optional<ProtocolPosition> position(const json& params) {
    if (!params.is_object()) return std::nullopt;
    auto pos = params.find("position");
    if (pos == params.end()) return std::nullopt;
    return position_value(*pos);
}

std::optional<ProtocolPosition> position_value(const json& position) {
    if (!position.is_object()) return std::nullopt;
    auto line = read_u32(position, "line");
    auto character = read_u32(position, "character");
    if (!line || !character) return std::nullopt;
    return ProtocolPosition{*line, *character};
}

}  // namespace tolm_server::handlers::helpers::feature_params
