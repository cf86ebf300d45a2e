#include "server/jsonrpc/json_string.hpp"

#include "core/text.hpp"
#include "server/jsonrpc/message.hpp"

namespace tolm_server::jsonrpc {

namespace {

// Whether the byte is written other than as itself.
constexpr bool needs_escape(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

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
    // Invalid UTF-8 is rare: the tree writer itself decides how each bad
    // sequence is replaced.
    if (!tolm_core::text::is_valid_utf8(text)) {
        out += dump_message(json(std::string(text)));
        return;
    }
    out += '"';
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!needs_escape(byte)) continue;
        out.append(text.data() + copied, i - copied);
        append_escape(out, byte);
        copied = i + 1;
    }
    out.append(text.data() + copied, text.size() - copied);
    out += '"';
}

}  // namespace tolm_server::jsonrpc
