/*
 * Cuts Twee text into newline, header, text and error items, then builds passages from the
 * headers. The lexer moves forward only, and the first character of an item decides its kind,
 * helped by `line_start_`, which a newline sets and any other item clears. `split_passages` first
 * collects all header ranges, because a body ends where the next header starts.
 */
#include "formats/sugarcube/lexer.hpp"

#include <array>

#include "core/text.hpp"

namespace tolm_formats::sugarcube::lexer {

namespace {

enum class ByteClass : std::uint8_t { LineFeed, Colon, Ascii, Lead2, Lead3, Lead4, Invalid };

constexpr std::array<ByteClass, 256> make_classes() {
    std::array<ByteClass, 256> t{};
    for (int b = 0; b < 256; ++b) {
        // Continuation bytes, 0xC0, 0xC1 and anything above 0xF4 stay Invalid, since none can
        // begin a UTF-8 character.
        ByteClass c = ByteClass::Invalid;
        if (b == '\n') c = ByteClass::LineFeed;
        else if (b == ':') c = ByteClass::Colon;
        else if (b < 0x80) c = ByteClass::Ascii;
        else if (b >= 0xC2 && b <= 0xDF) c = ByteClass::Lead2;
        else if (b >= 0xE0 && b <= 0xEF) c = ByteClass::Lead3;
        else if (b >= 0xF0 && b <= 0xF4) c = ByteClass::Lead4;
        t[static_cast<std::size_t>(b)] = c;
    }
    return t;
}

constexpr std::array<ByteClass, 256> kClasses = make_classes();

bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Whether the multi-byte character whose lead is at `i` is well formed.
bool well_formed_at(std::string_view s, std::size_t i, ByteClass c) {
    const std::size_t len = c == ByteClass::Lead2 ? 2 : (c == ByteClass::Lead3 ? 3 : 4);
    if (i + len > s.size()) return false;
    const auto lead = static_cast<unsigned char>(s[i]);
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    // The second byte has a narrower range after four leads: 0xE0 and 0xF0 would otherwise admit
    // overlong forms, 0xED surrogates, and 0xF4 values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead == 0xE0) lo = 0xA0;
    else if (lead == 0xED) hi = 0x9F;
    else if (lead == 0xF0) lo = 0x90;
    else if (lead == 0xF4) hi = 0x8F;
    if (b1 < lo || b1 > hi) return false;
    for (std::size_t k = 2; k < len; ++k)
        if (!is_cont(static_cast<unsigned char>(s[i + k]))) return false;
    return true;
}

}  // namespace

LineLexer::LineLexer(std::string_view text) : text_(text) {
    // Left in place, the mark would open a text item running to the end of the first line and hide
    // a header there.
    pos_ = tolm_core::text::byte_order_mark_length(text_);
}

LexItem LineLexer::next() {
    LexItem item;
    const std::size_t n = text_.size();
    if (pos_ >= n) {
        item.start = item.end = n;
        return item;
    }
    const std::size_t start = pos_;
    item.start = start;
    const ByteClass c = kClasses[static_cast<unsigned char>(text_[start])];
    auto rest_of_line = [&] {
        std::size_t lf = text_.find('\n', start);
        return lf == std::string_view::npos ? n : lf;
    };
    if (c == ByteClass::LineFeed) {
        item.kind = LexItem::Kind::Token;
        item.token = TweeToken::Newline;
        pos_ = start + 1;
        line_start_ = true;
    } else if (c == ByteClass::Invalid ||
               ((c == ByteClass::Lead2 || c == ByteClass::Lead3 || c == ByteClass::Lead4) &&
                !well_formed_at(text_, start, c))) {
        item.kind = LexItem::Kind::Error;
        // Takes at least one byte, so the lexer always advances; stray continuation bytes join the
        // same error instead of giving one each.
        std::size_t j = start + 1;
        while (j < n && is_cont(static_cast<unsigned char>(text_[j]))) ++j;
        pos_ = j;
        line_start_ = false;
    } else {
        item.kind = LexItem::Kind::Token;
        // A `::` after a blank or an error on the same line is plain text.
        const bool header = line_start_ && c == ByteClass::Colon && start + 1 < n && text_[start + 1] == ':';
        item.token = header ? TweeToken::Header : TweeToken::Text;
        pos_ = rest_of_line();
        line_start_ = false;
    }
    item.end = pos_;
    return item;
}

std::vector<SplitPassage> split_passages(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> headers;
    LineLexer lx(text);
    for (LexItem it = lx.next(); it.kind != LexItem::Kind::End; it = lx.next())
        if (it.kind == LexItem::Kind::Token && it.token == TweeToken::Header) headers.emplace_back(it.start, it.end);

    std::vector<SplitPassage> out;
    for (std::size_t k = 0; k < headers.size(); ++k) {
        auto [s, e] = headers[k];
        // The header item runs up to the line feed, so it includes the carriage return of a CRLF
        // ending. In `:: A\r\nHi`, `e` goes from 5 back to 4 and the body starts at 6.
        if (e > s && text[e - 1] == '\r') --e;
        auto header = header::parse_twee_header(text.substr(s, e - s), s);
        std::size_t body_start = e;
        if (e + 1 < text.size() && text[e] == '\r' && text[e + 1] == '\n') {
            body_start = e + 2;
        } else if (e < text.size() && text[e] == '\n') {
            body_start = e + 1;
        }
        const std::size_t body_end = k + 1 < headers.size() ? headers[k + 1].first : text.size();
        if (body_start > body_end) body_start = body_end;
        // A header that does not parse yields no passage, yet it still ends the body before it.
        if (header) out.emplace_back(std::move(*header), text.substr(body_start, body_end - body_start));
    }
    return out;
}

}  // namespace tolm_formats::sugarcube::lexer
