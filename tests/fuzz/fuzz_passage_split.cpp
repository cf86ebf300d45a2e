// Splitting a source file into passages: the SugarCube line lexer, the
// line-scan splitter of the pattern plugins, and the header parser on every
// header line.
#include "fuzz_support.hpp"
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/header.hpp"
#include "formats/pattern/passage_split.hpp"
#include "formats/sugarcube/lexer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)tolm_formats::sugarcube::lexer::split_passages(text);
    (void)tolm_formats::pattern::split_passages_by_lines(text);
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
        if (line.starts_with("::")) {
            (void)tolm_formats::header::parse_twee_header(line, start);
            (void)tolm_formats::header::extract_passage_name(line.substr(2));
            (void)tolm_formats::header::passage_name_range_in_header(line.substr(2));
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return 0;
}
