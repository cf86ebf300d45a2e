/*
 * Finds variable references in text with a single left-to-right pass. The pass decides at each
 * position whether a sigil really opens a reference, hands it to the single-reference reader, and
 * resumes where that reader stopped. Positions stay relative to the text while scanning; the base
 * is added only to the spans that are returned.
 */
#include "formats/sugarcube/parser/variable_scan.hpp"

#include <stdexcept>

#include "core/text.hpp"
#include "formats/sugarcube/parser/char_class.hpp"
#include "formats/sugarcube/parser/comment.hpp"

namespace tolm_formats::sugarcube::parser::variable_scan {

using chars::is_name_char;
using chars::is_var_start;


// The character at `pos` is taken as the sigil unchecked and stays in the name, while the path
// leaves out its leading dot. "$pc.hp.max." gives name "$pc", path "hp.max" and span 0 to 10.
std::pair<ast::VarRef, std::size_t> scan_variable(std::string_view text, std::size_t pos, bool is_temporary) {
    if (pos >= text.size()) throw std::out_of_range("scan_variable: sigil position is past the end of the text");
    std::size_t i = pos + 1;
    while (i < text.size() && is_name_char(text[i])) ++i;
    ast::VarRef ref;
    ref.name = std::string(text.substr(pos, i - pos));
    // A dot counts only when a name character follows, so the full stop that ends a sentence stays
    // outside the reference.
    while (i + 1 < text.size() && text[i] == '.' && is_name_char(text[i + 1])) {
        std::size_t seg = i + 1;
        std::size_t j = seg;
        while (j < text.size() && is_name_char(text[j])) ++j;
        if (!ref.path.empty()) ref.path += '.';
        ref.path.append(text.substr(seg, j - seg));
        i = j;
    }
    ref.span = {pos, i};
    ref.is_temporary = is_temporary ? 1 : 0;
    ref.is_target = 0;
    return {std::move(ref), i};
}

std::vector<ast::VarRef> scan_inline_vars(std::string_view text, std::size_t base) {
    std::vector<ast::VarRef> out;
    const std::size_t n = text.size();
    comment::Closers closers(text);
    std::size_t i = 0;
    // A reference or comment needs two characters to begin, so a last lone byte is never examined.
    while (i + 1 < n) {
        const char c = text[i];
        const char next = text[i + 1];
        if (c == '$') {
            // Both dollars are skipped together, or the second would open a reference: "$$gold"
            // yields none, "$$$gold" yields "$gold" at 2.
            if (next == '$') {
                i += 2;
            } else if (is_var_start(next)) {
                auto [ref, end] = scan_variable(text, i, false);
                ref.span = {ref.span.start + base, ref.span.end + base};
                out.push_back(std::move(ref));
                i = end;
            } else {
                ++i;
            }
        } else if (c == '_' && is_var_start(next)) {
            if (i > 0 && chars::is_ident_char(text[i - 1])) {
                ++i;
            } else {
                auto [ref, end] = scan_variable(text, i, true);
                ref.span = {ref.span.start + base, ref.span.end + base};
                out.push_back(std::move(ref));
                i = end;
            }
        } else if (c == '/' && next == '/') {
            std::size_t lf = text.find('\n', i + 2);
            i = lf == std::string_view::npos ? n : lf;
        } else if (c == '/' && next == '*') {
            const std::size_t close = closers.find("*/", i + 2);
            i = close == std::string_view::npos ? i + 2 : close + 2;
        } else {
            i = chars::next_char(text, i);
        }
    }
    return out;
}

}  // namespace tolm_formats::sugarcube::parser::variable_scan
