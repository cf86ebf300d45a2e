/*
 * Appends a quoted, escaped JSON string in one pass over the text, using a byte table to find the
 * few bytes that need work. Plain runs and valid multi-byte characters are copied in blocks,
 * control characters, quotes and backslashes go through append_escape, and text with invalid UTF-8
 * is handed whole to dump_message.
 */
#include "server/jsonrpc/json_string.hpp"

#include <array>

#include "core/text.hpp"
#include "server/jsonrpc/message.hpp"

namespace tolm_server::jsonrpc {

namespace {

// How each byte is written: 0 as itself, 1 escaped, 2 as part of a
// multi-byte character (or an invalid one).
constexpr std::array<unsigned char, 256> kByteClass = [] {
    std::array<unsigned char, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        // Byte 0x7F falls in class 0, because JSON requires escapes only below 0x20 and for the
        // quote and backslash.
        table[byte] = byte >= 0x80 ? 2 : (byte < 0x20 || byte == '"' || byte == '\\') ? 1 : 0;
    }
    return table;
}();

void append_escape(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '\\';
    switch (byte) {
        case '"': out += '"'; return;
        case '\\': out += '\\'; return;
        case '\b': out += 'b'; return;
        case '\t': out += 't'; return;
        case '\n': out += 'n'; return;
        case '\f': out += 'f'; return;
        case '\r': out += 'r'; return;
        default: break;
    }
    const char code[] = {'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
    out.append(code, sizeof code);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    // Remembers where this string begins, so the fallback can drop its partial output without
    // touching what the caller wrote before.
    const std::size_t mark = out.size();
    out += '"';
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const unsigned char kind = kByteClass[byte];
        if (kind == 0) {
            ++i;
            continue;
        }
        if (kind == 2) {
            const auto decoded = tolm_core::text::decode_utf8(text, i);
            // A genuine U+FFFD in the text takes three bytes, so the length of one is what tells a
            // decoding failure from that character.
            if (decoded.code_point == 0xFFFD && decoded.length == 1) {
                // Invalid UTF-8 is rare: the tree writer itself decides how
                // each bad sequence is replaced.
                out.resize(mark);
                out += dump_message(json(std::string(text)));
                return;
            }
            i += decoded.length;
            continue;
        }
        // Flushes the run before the escaped byte. For a"b the quote is at 1: "a" is appended,
        // then \", copied becomes 2, and the final append adds "b".
        out.append(text.data() + copied, i - copied);
        append_escape(out, byte);
        copied = ++i;
    }
    out.append(text.data() + copied, text.size() - copied);
    out += '"';
}

}  // namespace tolm_server::jsonrpc
