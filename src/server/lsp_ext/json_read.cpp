/*
 * Turns single JSON values into C++ values, or into an error text that names what was received and
 * what was expected. Each reader checks the JSON type first and assigns `out` only once the whole
 * value has passed, so a failed read leaves the target as it was. The optional and list readers
 * are built on `read_string`, and their errors are therefore worded alike. Errors about a received
 * value get its description from `describe_value`.
 */
#include "server/lsp_ext/json_read.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace tolm_server::lsp_ext::json_read {

using nlohmann::json;

namespace {

// The buffer has room for any 32-bit value: four fixed characters, up to eight hex digits and the
// terminator.
void append_code_point_escape(std::string& out, unsigned code_point) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", code_point);
    out += buf;
}

}  // namespace

// NaN and the infinities are handled first, because the ".0" rule below would also be applied to
// their names. Without a precision `to_chars` gives the shortest digits that read back: 0.1 stays
// "0.1", 5 becomes "5" and then "5.0".
std::string format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Fixed notation of a double needs at most ~330 characters.
    char buf[512];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string text = ec == std::errc() ? std::string(buf, end) : std::to_string(value);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string quote_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Made unsigned because `char` may be signed; bytes of 0x80 and above would then be
        // negative and pass the `< 0x20` test.
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (byte < 0x20 || byte == 0x7f) {
            append_code_point_escape(out, byte);
        } else if (byte == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // C1 control characters (U+0080 to U+009F).
            append_code_point_escape(out, static_cast<unsigned char>(text[i + 1]));
            // The second byte is already part of the escape and must not be copied too. For
            // U+0085, stored as c2 85, that byte equals the code point, so it is printed as it is.
            // Other multi-byte characters are copied through byte by byte.
            ++i;
        } else {
            out += static_cast<char>(byte);
        }
    }
    out += '"';
    return out;
}

// Scalars are shown with their value, arrays and objects by kind only, which keeps the error short
// however large they are.
std::string describe_value(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
        case json::value_t::discarded: return "null";
        case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        // Unsigned and signed integers are read separately, since an unsigned value above the
        // int64 maximum would come out negative if read as signed.
        case json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case json::value_t::number_float: return "floating point `" + format_float(value.get<double>()) + "`";
        case json::value_t::string: return "string " + quote_string(value.get_ref<const std::string&>());
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        case json::value_t::binary: return "byte array";
    }
    return "null";
}

tolm_core::Error invalid_type(const json& received, std::string_view expected) {
    std::string text = "invalid type: " + describe_value(received) + ", expected ";
    text += expected;
    return tolm_core::make_error(std::move(text));
}

// `received` is ready-made text, usually from `describe_value`; it is not quoted or escaped here.
tolm_core::Error invalid_value(std::string_view received, std::string_view expected) {
    std::string text = "invalid value: ";
    text += received;
    text += ", expected ";
    text += expected;
    return tolm_core::make_error(std::move(text));
}

tolm_core::Error invalid_length(std::size_t length, std::string_view expected) {
    std::string text = "invalid length " + std::to_string(length) + ", expected ";
    text += expected;
    return tolm_core::make_error(std::move(text));
}

tolm_core::Error missing_field(std::string_view key) {
    std::string text = "missing field `";
    text += key;
    text += '`';
    return tolm_core::make_error(std::move(text));
}

Status read_string(const json& value, std::string& out) {
    if (!value.is_string()) return invalid_type(value, kExpectString);
    out = value.get<std::string>();
    return tolm_core::ok_status();
}

// Null clears any earlier value, while a wrong type leaves it in place, because the string is
// first read into a local.
Status read_optional_string(const json& value, std::optional<std::string>& out) {
    if (value.is_null()) {
        out.reset();
        return tolm_core::ok_status();
    }
    std::string text;
    auto status = read_string(value, text);
    if (!status) return status;
    out = std::move(text);
    return status;
}

// The parser stores non-negative integers as unsigned and negative ones as signed, but code can
// also build a signed non-negative value, so both cases check the range. 4294967296 and -1 are
// invalid values; 5.0 is a float and so an invalid type, even though it is whole.
Status read_u32(const json& value, std::uint32_t& out) {
    constexpr auto max = std::numeric_limits<std::uint32_t>::max();
    switch (value.type()) {
        case json::value_t::number_unsigned: {
            const auto n = value.get<std::uint64_t>();
            if (n > max) return invalid_value(describe_value(value), kExpectU32);
            out = static_cast<std::uint32_t>(n);
            return tolm_core::ok_status();
        }
        case json::value_t::number_integer: {
            const auto n = value.get<std::int64_t>();
            if (n < 0 || static_cast<std::uint64_t>(n) > max) return invalid_value(describe_value(value), kExpectU32);
            out = static_cast<std::uint32_t>(n);
            return tolm_core::ok_status();
        }
        default: return invalid_type(value, kExpectU32);
    }
}

// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
Status read_f64(const json& value, double& out) {
    switch (value.type()) {
        case json::value_t::number_unsigned: out = static_cast<double>(value.get<std::uint64_t>()); break;
        case json::value_t::number_integer: out = static_cast<double>(value.get<std::int64_t>()); break;
        case json::value_t::number_float: out = value.get<double>(); break;
        default: return invalid_type(value, kExpectF64);
    }
    return tolm_core::ok_status();
}

Status read_string_list(const json& value, std::vector<std::string>& out) {
    if (!value.is_array()) return invalid_type(value, kExpectSequence);
    // Collected aside so that a bad element halfway does not leave `out` partly filled.
    std::vector<std::string> items;
    items.reserve(value.size());
    for (const auto& element : value) {
        // The new empty element is filled in place. The first one that is not a string ends the
        // read, and the error describes that element, not the list.
        auto status = read_string(element, items.emplace_back());
        if (!status) return status;
    }
    out = std::move(items);
    return tolm_core::ok_status();
}

// Null and an empty array differ: null gives no value, [] gives a list with no items.
Status read_optional_string_list(const json& value, std::optional<std::vector<std::string>>& out) {
    if (value.is_null()) {
        out.reset();
        return tolm_core::ok_status();
    }
    std::vector<std::string> items;
    auto status = read_string_list(value, items);
    if (!status) return status;
    out = std::move(items);
    return status;
}

}  // namespace tolm_server::lsp_ext::json_read
