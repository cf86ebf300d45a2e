// Variable operations of Snowman passages.
#include <array>
#include <string>

#include "core/text.hpp"
#include "formats/pattern/regex.hpp"
#include "formats/snowman/patterns.hpp"
#include "formats/snowman/snowman_plugin.hpp"

namespace tolm_formats::snowman {

using tolm_core::ByteRange;
using tolm_core::passage::VarOp;

namespace {

// How the JavaScript around a variable uses it.
enum class Access { Read, Write, ReadWrite };

bool is_line_terminator(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

// JavaScript's white space and line terminators (the Unicode White_Space
// characters and U+FEFF).
bool is_js_space(char32_t c) { return c == 0xFEFF || tolm_core::text::is_unicode_whitespace(c); }

// The operators that assign to what stands before them after combining it
// with the value (`s.z += 1`), longest first so that ">>>=" is not read as
// ">>=" or ">=".
constexpr std::array<std::string_view, 15> kCompoundAssignments{
    ">>>=", "**=", "<<=", ">>=", "&&=", "||=", "?\?=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};

// The access of the variable reference at [start, end) of `body`: an
// assignment "=" after it (not "==" or "===") writes it; a compound
// assignment, or "++" or "--" before or after it, writes and reads it; any
// other use reads it. A line break between the reference and a "++" or "--"
// after it ends the statement (JavaScript inserts a semicolon there), so that
// operator belongs to what follows.
Access access_of(std::string_view body, std::size_t start, std::size_t end) {
    std::size_t before = start;
    while (before > 0) {
        const std::size_t at = tolm_core::text::floor_char_boundary(body, before - 1);
        const char32_t c = tolm_core::text::decode_utf8(body, at).code_point;
        if (!is_js_space(c) || is_line_terminator(c)) break;
        before = at;
    }
    if (before >= 2) {
        const std::string_view op = body.substr(before - 2, 2);
        if (op == "++" || op == "--") return Access::ReadWrite;
    }
    std::size_t after = end;
    bool line_break = false;
    while (after < body.size()) {
        const tolm_core::text::Decoded d = tolm_core::text::decode_utf8(body, after);
        if (!is_js_space(d.code_point)) break;
        line_break = line_break || is_line_terminator(d.code_point);
        after += d.length;
    }
    const std::string_view rest = body.substr(after);
    if (rest.starts_with('=')) {
        return rest.size() > 1 && (rest[1] == '=' || rest[1] == '>') ? Access::Read : Access::Write;
    }
    for (const std::string_view op : kCompoundAssignments) {
        if (rest.starts_with(op)) return Access::ReadWrite;
    }
    if (!line_break && (rest.starts_with("++") || rest.starts_with("--"))) return Access::ReadWrite;
    return Access::Read;
}

}  // namespace

std::vector<VarOp> SnowmanPlugin::extract_vars(std::string_view body, std::size_t base) {
    struct Found {
        std::string_view name;
        ByteRange span;
        Access access;
    };
    std::vector<Found> found;
    const auto add = [&](const std::vector<pattern::Match>& matches) {
        for (const pattern::Match& m : matches) {
            found.push_back({m.group(1), {base + m.start(), base + m.end()}, access_of(body, m.start(), m.end())});
        }
    };
    add(pattern::find_all_at_word_start(patterns::re_var(), body));
    add(pattern::find_all(patterns::re_wss_var(), body));

    // The writes first, a compound one read right before it is written, then
    // the plain reads.
    std::vector<VarOp> ops;
    ops.reserve(found.size());
    for (const Found& f : found) {
        if (f.access == Access::ReadWrite) ops.push_back(VarOp{std::string(f.name), f.span, false, false});
        if (f.access != Access::Read) ops.push_back(VarOp{std::string(f.name), f.span, true, false});
    }
    for (const Found& f : found) {
        if (f.access == Access::Read) ops.push_back(VarOp{std::string(f.name), f.span, false, false});
    }
    return ops;
}

}  // namespace tolm_formats::snowman
