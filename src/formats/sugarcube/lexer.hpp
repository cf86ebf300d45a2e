#pragma once
// The line lexer of Twee files and the splitting of a file into passages.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/header.hpp"

namespace tolm_formats::sugarcube::lexer {

enum class TweeToken : std::uint8_t {
    Header = 0,   // a line that begins with "::", up to its line feed
    Text = 1,     // any other non-empty line, up to its line feed
    Newline = 2,  // one line feed
};

// One lexer step: a token, a byte that cannot start a UTF-8 character (an
// error, running to the next byte that is not a continuation byte), or the end.
struct LexItem {
    enum class Kind : std::uint8_t { Token, Error, End };
    Kind kind = Kind::End;
    TweeToken token = TweeToken::Text;
    std::size_t start = 0;
    std::size_t end = 0;
};

// Single pass over a text. A header is recognised only at the start of a
// line; a UTF-8 byte-order mark at offset 0 is passed over so that the first
// line can still be a header.
class LineLexer {
public:
    explicit LineLexer(std::string_view text);
    LexItem next();

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    bool line_start_ = true;
};

// One passage of a file: its parsed header and its body, a slice of the text.
using SplitPassage = std::pair<header::TweeHeader, std::string_view>;

// Cuts a file into passages in file order. Text before the first header line
// belongs to no passage; a header line without a name (a bare "::") ends the
// previous body and starts nothing.
std::vector<SplitPassage> split_passages(std::string_view text);

}  // namespace tolm_formats::sugarcube::lexer
