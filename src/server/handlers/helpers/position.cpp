/*
 * Converts between byte offsets in UTF-8 text and line/character positions counted in UTF-16
 * units, and uses that to locate passage headers, names and links and to read or rewrite header
 * metadata. LineBreaks holds the rule for where a line ends; the line scans and LineIndex are both
 * built on it and so agree. The free functions rescan the text from its start on a call, while
 * LineIndex keeps line starts and column checkpoints and has to be told of an edit through
 * apply_edit before it is asked again. Lookups that take a workspace prefer parsed spans, which
 * are relative to a passage's base_offset, and otherwise scan the text.
 */
#include "server/handlers/helpers/position.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <variant>

#include "core/script_file.hpp"
#include "core/text.hpp"
#include "formats/header.hpp"
#include "server/handlers/helpers/link_target.hpp"

namespace tolm_server::handlers::helpers::position {

namespace text = tolm_core::text;
using json = nlohmann::json;
using tolm_core::passage::Passage;
using tolm_core::workspace::Workspace;

namespace {

// The bytes and UTF-16 units of the character that starts at `pos`.
struct Step {
    std::size_t bytes;
    std::uint32_t units;
};

// `pos` must lie inside the text, since its byte is read unchecked. An "é" gives {2, 1}, an emoji
// such as U+1F600 gives {4, 2}.
Step step_at(std::string_view s, std::size_t pos) {
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) return {1, 1};
    const text::Decoded d = text::decode_utf8(s, pos);
    // UTF-16 writes code points from 0x10000 on as a surrogate pair, hence two units.
    return {d.length, d.code_point >= 0x10000 ? 2u : 1u};
}

// UTF-16 units of s[from, to); a character that would cross `to` is not counted.
std::uint32_t units_between(std::string_view s, std::size_t from, std::size_t to) {
    std::uint32_t units = 0;
    std::size_t pos = from;
    while (pos < to) {
        // Eight ASCII bytes at a time.
        if (pos + 8 <= to) {
            std::uint64_t word;
            // Copied instead of read through a cast pointer, because `pos` need not be aligned for
            // a 64-bit read.
            std::memcpy(&word, s.data() + pos, 8);
            // A byte of a non-ASCII character has its top bit set, and the mask tests that bit in
            // all eight bytes at once. The mask is the same for each byte, so the machine's byte
            // order does not matter.
            if ((word & 0x8080808080808080ULL) == 0) {
                units += 8;
                pos += 8;
                continue;
            }
        }
        const Step st = step_at(s, pos);
        if (pos + st.bytes > to) break;
        units += st.units;
        pos += st.bytes;
    }
    return units;
}

// The start and the content end (before its break) of line `line`; none
// when the text has fewer lines.
std::optional<std::pair<std::size_t, std::size_t>> line_bounds(std::string_view s, std::uint32_t line) {
    std::size_t line_start = 0;
    LineBreaks breaks(s);
    for (std::uint32_t l = 0; l < line; ++l) {
        const auto brk = breaks.next(line_start);
        if (!brk) return std::nullopt;
        line_start = brk->end;
    }
    const auto brk = breaks.next(line_start);
    return std::pair{line_start, brk ? brk->start : s.size()};
}

// Whole characters taken from `from` while fewer than `character` UTF-16
// units are taken, never past `to`: where that stops and the units taken.
// A character of two units is taken whole.
struct Walk {
    std::size_t offset;
    std::uint32_t units;
};
// In "a😀b" a `character` of 2 falls inside the emoji: "a" brings the count to 1, the emoji to 3,
// and the walk ends at byte 5 with 3 units. The units can therefore exceed `character` by one.
Walk walk_columns(std::string_view s, std::size_t from, std::size_t to, std::uint32_t character) {
    std::size_t pos = from;
    std::uint32_t units = 0;
    while (pos < to && units < character) {
        const Step st = step_at(s, pos);
        // The cut keeps the walk inside the line when the last character's bytes would reach
        // beyond `to`.
        pos = std::min(pos + st.bytes, to);
        units += st.units;
    }
    return {pos, units};
}

// The offset is cut to the text length first, then moved to a character boundary, so that counting
// up to it does not split a character.
std::size_t clamp_offset(std::string_view s, std::size_t offset) {
    return text::floor_char_boundary(s, std::min(offset, s.size()));
}

// One line of a line scan: its text without its line break, and its 0-based number.
struct Line {
    std::string_view text;
    std::uint32_t number;
    std::size_t start;
};

// The visitor returns false to stop the scan. Unlike split_lines, this visits an empty last line
// after a final break, and one empty line for an empty text, so the numbers match those of
// line_bounds.
template <typename F>
void for_each_line(std::string_view s, F&& visit) {
    LineBreaks breaks(s);
    std::size_t start = 0;
    std::uint32_t number = 0;
    while (true) {
        const auto brk = breaks.next(start);
        const std::size_t end = brk ? brk->start : s.size();
        if (!visit(Line{s.substr(start, end - start), number, start})) return;
        if (!brk) return;
        start = brk->end;
        ++number;
    }
}

bool is_header_line(std::string_view line) { return line.size() >= 2 && line.substr(0, 2) == "::"; }

// The line as a passage header, from its "::" on: a byte order mark before
// the first line is no part of it. None for a line that is no header.
std::optional<HeaderLine> header_of(const Line& line) {
    // The test on line.start limits the mark to the first line; the same bytes further down are
    // ordinary text.
    const std::size_t mark = line.start == 0 ? text::byte_order_mark_length(line.text) : 0;
    const std::string_view header = line.text.substr(mark);
    if (!is_header_line(header)) return std::nullopt;
    // The mark takes three bytes in UTF-8 but one UTF-16 unit, so a header behind it starts at
    // column 1, not 3.
    return HeaderLine{line.number, mark == 0 ? 0u : 1u, header};
}

// Line number `wanted` of the text (without its line ending); none past the last line.
std::optional<Line> nth_line(std::string_view s, std::uint32_t wanted) {
    std::optional<Line> found;
    for_each_line(s, [&](const Line& line) {
        if (line.number == wanted) {
            found = line;
            return false;
        }
        return true;
    });
    return found;
}

// Spans stored in a passage count from its base_offset; they have to pass through here before they
// index the full text.
std::size_t absolute(const Passage& p, std::size_t relative) { return p.base_offset + relative; }

// Reads a trimmed text as a 64-bit float the way a strict number reader does:
// the whole text must be one number.
std::optional<double> read_f64(std::string_view s) {
    s = text::trim(s);
    // std::from_chars does not accept a leading plus sign, so "+5" has to lose it to be read as 5.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    double value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // A pointer short of the end means trailing text: "12px" stops after "12" and is refused. A
    // number out of the range of a double sets `ec` and is refused too.
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

// The two failures are kept apart because read_pair_key treats them differently: Absent leaves the
// field empty, Invalid discards the metadata as a whole.
enum class PairRead { Absent, Invalid };

// "x,y" text: a pair, absent (wrong number of pieces) or invalid (pieces not numbers).
std::variant<std::pair<double, double>, PairRead> read_pair_text(std::string_view s) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = s.find(',', start);
        pieces.push_back(s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // "100,200" has two pieces and goes on; "100" and "1,2,3" are Absent. "100," also has two
    // pieces, but the second is empty, so it ends up Invalid.
    if (pieces.size() != 2) return PairRead::Absent;
    auto a = read_f64(pieces[0]);
    auto b = read_f64(pieces[1]);
    if (!a || !b) return PairRead::Invalid;
    return std::pair{*a, *b};
}

// Both keys must hold numbers; one alone gives no pair.
std::optional<std::pair<double, double>> numbers_under(const json& object, const char* a, const char* b) {
    auto ia = object.find(a);
    auto ib = object.find(b);
    if (ia == object.end() || ib == object.end() || !ia->is_number() || !ib->is_number()) return std::nullopt;
    return std::pair{ia->get<double>(), ib->get<double>()};
}

// Reads "position" or "size"; false when the value makes the whole metadata unreadable.
bool read_pair_key(const json& object, const char* key, const char* a, const char* b,
                   std::optional<std::pair<double, double>>& out, bool& present) {
    // `present` tells whether the key held a string or an object, even one that gave no pair. The
    // reader of "size" needs this to decide on its fallback.
    present = false;
    auto it = object.find(key);
    if (it == object.end()) return true;
    if (it->is_string()) {
        present = true;
        auto read = read_pair_text(it->get_ref<const std::string&>());
        if (auto* pair = std::get_if<std::pair<double, double>>(&read)) {
            out = *pair;
        } else if (std::get<PairRead>(read) == PairRead::Invalid) {
            return false;
        }
        return true;
    }
    if (it->is_object()) {
        present = true;
        out = numbers_under(*it, a, b);
        // An object without both numbers counts as unreadable, stricter than a string with the
        // wrong number of pieces, which is passed over.
        return out.has_value();
    }
    // Values of other kinds, such as an array or a plain number, are treated as if the key were
    // missing.
    return true;
}

// With exceptions switched off, bad input gives a discarded value, so callers must check the
// result before they use it.
json parse_json(std::string_view s) { return json::parse(s.begin(), s.end(), nullptr, false); }

}  // namespace

// Filled member by member: a braced list builds a temporary array per member.
json to_json(const Position& position) {
    json out(json::value_t::object);
    out["line"] = position.line;
    out["character"] = position.character;
    return out;
}

json to_json(const Range& range) {
    json out(json::value_t::object);
    out["start"] = to_json(range.start);
    out["end"] = to_json(range.end);
    return out;
}

// Successive calls on one object must not go backwards: the cached "\n" position is kept while it
// is at or after `from`, so a smaller `from` could skip an earlier "\n". Callers pass the end of
// the previous break.
std::optional<LineBreak> LineBreaks::next(std::size_t from) {
    if (from >= text_.size()) return std::nullopt;
    // A cached npos is kept as well, so a text without any further "\n" is not searched to its end
    // on each call.
    if (!lf_known_ || (lf_ != std::string_view::npos && lf_ < from)) {
        lf_ = text_.find('\n', from);
        lf_known_ = true;
    }
    const std::size_t limit = lf_ == std::string_view::npos ? text_.size() : lf_;
    // The search for "\r" ends at the next "\n". A "\r" found there comes first and is the break
    // to report.
    if (const void* cr = std::memchr(text_.data() + from, '\r', limit - from)) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(cr) - text_.data());
        // In "a\r\nb" the "\r" is at 1 and the "\n" at 2, so the break is {1, 3}: one break of two
        // bytes. A lone "\r" at 1 gives {1, 2}.
        return LineBreak{at, at + 1 == lf_ ? at + 2 : at + 1};
    }
    if (lf_ == std::string_view::npos) return std::nullopt;
    return LineBreak{lf_, lf_ + 1};
}

// "a\nb\n" gives "a" and "b", "\n" gives one empty line and an empty text gives none. The lines
// are views into `s` and last no longer than its bytes.
std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> lines;
    LineBreaks breaks(s);
    for (std::size_t start = 0; start < s.size();) {
        const auto brk = breaks.next(start);
        const std::size_t end = brk ? brk->start : s.size();
        lines.push_back(s.substr(start, end - start));
        start = brk ? brk->end : s.size();
    }
    return lines;
}

// The empty line after a final break is found and gives an empty view; a line number beyond it
// gives none.
std::optional<std::string_view> line_text(std::string_view s, std::uint32_t line) {
    if (auto found = nth_line(s, line)) return found->text;
    return std::nullopt;
}

// Starts with no cached "\n", so any `from` is allowed here. A loop over many lines is better
// served by one LineBreaks object, which keeps its cache.
std::optional<LineBreak> next_line_break(std::string_view s, std::size_t from) { return LineBreaks(s).next(from); }

std::size_t line_content_end(std::string_view s, std::size_t line_start) {
    const auto brk = next_line_break(s, line_start);
    return brk ? brk->start : s.size();
}

bool ends_with_line_break(std::string_view s) { return !s.empty() && (s.back() == '\n' || s.back() == '\r'); }

std::uint32_t utf16_len(std::string_view s) { return units_between(s, 0, s.size()); }

std::uint32_t utf16_len_up_to(std::string_view s, std::size_t offset) {
    return units_between(s, 0, clamp_offset(s, offset));
}

Position byte_offset_to_position(std::string_view s, std::size_t offset) {
    std::size_t end = clamp_offset(s, offset);
    std::uint32_t line = 0;
    std::size_t line_start = 0;
    LineBreaks breaks(s);
    while (const auto brk = breaks.next(line_start)) {
        // An offset right at the start of a break still belongs to the line before it: offset 2 in
        // "ab\ncd" is {0, 2}.
        if (brk->start >= end) break;
        if (brk->end > end) {  // between the two bytes of "\r\n": the end of the line
            end = brk->start;
            break;
        }
        ++line;
        line_start = brk->end;
    }
    return {line, units_between(s, line_start, end)};
}

Range byte_range_to_lsp_range(std::string_view s, tolm_core::ByteRange range) {
    return {byte_offset_to_position(s, range.start), byte_offset_to_position(s, range.end)};
}

// A line past the last one gives the text length, and a column past the line's content gives the
// place just before its break, so the result can be used as an index bound.
std::size_t position_to_byte_offset(std::string_view s, std::uint32_t line, std::uint32_t character) {
    const auto bounds = line_bounds(s, line);
    if (!bounds) return s.size();
    return walk_columns(s, bounds->first, bounds->second, character).offset;
}

Located locate(std::string_view s, Position position) {
    const auto bounds = line_bounds(s, position.line);
    // A line that does not exist is returned unchanged, paired with the text length.
    if (!bounds) return {position, s.size()};
    const Walk walk = walk_columns(s, bounds->first, bounds->second, position.character);
    // The column is lowered when the line ran out first, as with 99 on "abc", which becomes 3. A
    // column inside a surrogate pair stays as asked, although the offset lies after the whole
    // character.
    if (walk.units < position.character) position.character = walk.units;
    return {position, walk.offset};
}

Position clamp_to_line_end(std::string_view s, Position position) { return locate(s, position).position; }

LineIndex::LineIndex(std::string_view s) : text_(s) {
    // The first entry is 0 for any text, and the rest ascend. A final break adds a start equal to
    // the text length, the empty last line. The binary searches and the "minus one" steps below
    // depend on both.
    line_starts_.push_back(0);
    LineBreaks breaks(s);
    for (auto brk = breaks.next(0); brk; brk = breaks.next(brk->end)) line_starts_.push_back(brk->end);
    checkpoints_ = checkpoints_of(0, line_starts_.size() - 1);
}

// Covers the lines `first` to `last`, both included, and ignores numbers past the last line. The
// result is ordered by offset, which the callers' binary searches need.
std::vector<LineIndex::Checkpoint> LineIndex::checkpoints_of(std::size_t first, std::size_t last) const {
    // Long lines get a checkpoint every kCheckpointBytes, so that a column
    // costs at most that many bytes of counting however long its line is.
    std::vector<Checkpoint> out;
    const std::string_view s = text_;
    for (std::size_t line = first; line <= last && line < line_starts_.size(); ++line) {
        const std::size_t from = line_starts_[line];
        const std::size_t to = line + 1 < line_starts_.size() ? line_starts_[line + 1] : s.size();
        // Short lines get no checkpoint; counting them from their start is already within the
        // limit.
        if (to - from <= kCheckpointBytes) continue;
        std::size_t pos = from;
        std::size_t mark = from + kCheckpointBytes;
        std::uint32_t units = 0;
        while (pos < to) {
            const Step st = step_at(s, pos);
            if (pos + st.bytes > to) break;
            // Units run from the start of the line, not from the previous checkpoint, so a single
            // checkpoint is enough to resume counting.
            units += st.units;
            pos += st.bytes;
            // A checkpoint lies inside its line, never at the next one's start.
            if (pos >= mark && pos < to) {
                out.push_back({pos, units});
                // The next mark is measured from where this checkpoint really fell, which can be a
                // few bytes past the old mark, because characters are taken whole.
                mark = pos + kCheckpointBytes;
            }
        }
    }
    return out;
}

// Gives what position_to_byte_offset gives for the same text, but finds the line in the table and
// starts counting at a checkpoint where the line is long.
std::size_t LineIndex::offset(std::uint32_t line, std::uint32_t character) const {
    if (line >= line_starts_.size()) return text_.size();
    std::size_t from = line_starts_[line];
    const std::size_t line_end = this->line_end(line);
    std::uint32_t units = 0;
    if (line_end - from > kCheckpointBytes && !checkpoints_.empty()) {
        // The last checkpoint of the line at or before the wanted column.
        auto first = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), from,
                                      [](std::size_t value, const Checkpoint& c) { return value < c.offset; });
        // Besides those of later lines this leaves out a checkpoint that fell between the "\r" and
        // "\n" of this line's own break. Starting there would put `from` beyond `line_end` and
        // make the subtraction at the end wrap.
        auto last = std::upper_bound(first, checkpoints_.end(), line_end,
                                     [](std::size_t value, const Checkpoint& c) { return value < c.offset; });
        // Units restart with each line, so they are in order only within [first, last); the search
        // by column has to come after the narrowing by offset.
        auto cp = std::upper_bound(first, last, character,
                                   [](std::uint32_t value, const Checkpoint& c) { return value < c.units; });
        // If no checkpoint lies at or before the column, counting starts at the line start with 0
        // units.
        if (cp != first) {
            from = std::prev(cp)->offset;
            units = std::prev(cp)->units;
        }
    }
    return from + position_to_byte_offset(text_.substr(from, line_end - from), 0, character - units);
}

// `s` is the whole text after the edit, `start` and `end` are offsets in the text before it, and
// `inserted` is the number of new bytes at `start`. Edits must be passed in the order they were
// made, as each one builds on the index left by the last. Replacing "b" in "a\nb\nc" by "x\ny"
// means start 2, end 3, inserted 3.
void LineIndex::apply_edit(std::string_view s, std::size_t start, std::size_t end, std::size_t inserted) {
    // Taken before text_ is replaced, since `end` refers to the old text.
    const std::size_t old_size = text_.size();
    text_ = s;
    end = std::max(start, std::min(end, old_size));
    // Signed, because an edit can shorten the text; in the example it is 3 - 1 = 2.
    const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(inserted) - static_cast<std::ptrdiff_t>(end - start);
    const auto moved = [delta](std::size_t at) {
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + delta);
    };
    // A break ends where its last byte and the one after it say: "\r" ends a
    // line only when no "\n" follows. So the line starts in [start, end + 1]
    // of the old text are found again in [start, start + inserted + 1] of the
    // new one; those before stay, those after move.
    auto lo = std::lower_bound(line_starts_.begin() + 1, line_starts_.end(), std::max<std::size_t>(start, 1));
    // In the example the old starts 0, 2, 4 have 2 and 4 inside [2, 4], so both are dropped. The
    // leading 0 is outside the search and is kept.
    auto hi = std::upper_bound(lo, line_starts_.end(), end + 1);
    // The last line that starts before the dropped ones. Its start does not change but its length
    // may, so its checkpoints are redone too.
    const std::size_t first_line = static_cast<std::size_t>(lo - line_starts_.begin()) - 1;
    // Start of the first untouched line in old offsets. It is read now because the loop further
    // down overwrites *hi with its moved value.
    const std::size_t old_after = hi == line_starts_.end() ? old_size : *hi;
    // The counterpart of end + 1 in the new text: 2 + 3 + 1 = 6 in the example, where the breaks
    // ending at 2, 4 and 6 are found and the starts become 0, 2, 4, 6.
    const std::size_t window_end = start + inserted + 1;
    std::vector<std::size_t> added;
    // A break that ends at `start` can begin two bytes earlier, as "\r\n" does, so the scan steps
    // back that far.
    std::size_t from = start >= 2 ? start - 2 : 0;
    // Never from the middle of a "\r\n".
    if (from > 0 && s.size() > from && s[from] == '\n' && s[from - 1] == '\r') --from;
    LineBreaks breaks(s);
    for (auto brk = breaks.next(from); brk && brk->start <= window_end; brk = breaks.next(brk->end)) {
        // Breaks that end before `start` are met because of the step back; their line starts were
        // kept and must not be added twice.
        if (brk->end >= start && brk->end <= window_end && brk->end > 0) added.push_back(brk->end);
    }
    // Moved before the erase, which would invalidate `hi`.
    for (auto it = hi; it != line_starts_.end(); ++it) *it = moved(*it);
    // The place is kept as an index because the erase also invalidates `lo`.
    const std::size_t at = static_cast<std::size_t>(lo - line_starts_.begin());
    line_starts_.erase(lo, hi);
    line_starts_.insert(line_starts_.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    // The checkpoints of the lines the edit touched are made again, the later ones move.
    const std::size_t line_from = line_starts_[first_line];
    const auto after = [](std::size_t value, const Checkpoint& c) { return value < c.offset; };
    // A checkpoint lies strictly inside its line, so those of the touched lines are the ones after
    // `line_from` and up to `old_after`. These offsets are still the old ones.
    auto cp_lo = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), line_from, after);
    auto cp_hi = std::upper_bound(cp_lo, checkpoints_.end(), old_after, after);
    // The unit count stays right without a change, since it is relative to the start of a line
    // that moves along with it.
    for (auto it = cp_hi; it != checkpoints_.end(); ++it) it->offset = moved(it->offset);
    const std::size_t cp_at = static_cast<std::size_t>(cp_lo - checkpoints_.begin());
    checkpoints_.erase(cp_lo, cp_hi);
    // The line before the edit plus one line per added start: 0 to 3 in the example.
    const auto remade = checkpoints_of(first_line, first_line + added.size());
    checkpoints_.insert(checkpoints_.begin() + static_cast<std::ptrdiff_t>(cp_at), remade.begin(), remade.end());
}

// The end of the content, without the break. For "ab\r\n" the next start is 4, and removing "\n"
// and then "\r" gives 2.
std::size_t LineIndex::line_end(std::size_t line) const {
    if (line + 1 >= line_starts_.size()) return text_.size();
    // A line holds no carriage return at its end but the one of its break.
    std::size_t end = line_starts_[line + 1];
    if (text_[end - 1] == '\n') --end;
    // The comparison with the line start keeps an empty line from reaching back into the previous
    // line's break.
    if (end > line_starts_[line] && text_[end - 1] == '\r') --end;
    return end;
}

Position LineIndex::position(std::size_t offset) const {
    std::size_t end = clamp_offset(text_, offset);
    // Between the two bytes of "\r\n": the end of the line.
    if (end > 0 && end < text_.size() && text_[end] == '\n' && text_[end - 1] == '\r') --end;
    // The last line start at or before `end`; a line start equal to `end`
    // belongs to the line that begins there.
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), end);
    // The first line start is 0 and so never above `end`; `it` is past the first entry and the
    // subtraction cannot wrap.
    const auto line = static_cast<std::size_t>(it - line_starts_.begin()) - 1;
    std::size_t from = line_starts_[line];
    std::uint32_t units = 0;
    if (end - from > kCheckpointBytes && !checkpoints_.empty()) {
        auto cp = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), end,
                                   [](std::size_t value, const Checkpoint& c) { return value < c.offset; });
        // The nearest checkpoint before `end` may belong to an earlier line, whose units would be
        // wrong here; then counting starts at the line start.
        if (cp != checkpoints_.begin() && std::prev(cp)->offset >= from) {
            from = std::prev(cp)->offset;
            units = std::prev(cp)->units;
        }
    }
    return {static_cast<std::uint32_t>(line), units + units_between(text_, from, end)};
}

// The first header with this name wins. A default Range is returned when there is none, so a
// caller has no separate sign of failure.
Range find_passage_header_range(std::string_view s, std::string_view name) {
    Range found;
    for_each_line(s, [&](const Line& line) {
        const auto header = header_of(line);
        if (header && tolm_formats::header::extract_passage_name(header->text.substr(2)) == name) {
            // The range starts at the "::" and covers the rest of the line, with the end counted
            // in UTF-16 units from the header's column.
            found = {{line.number, header->column}, {line.number, header->column + utf16_len(header->text)}};
            return false;
        }
        return true;
    });
    return found;
}

std::string parse_passage_name_from_header(std::string_view header_line) {
    return tolm_formats::header::extract_passage_name(header_line);
}

Range find_passage_name_range_span_based(std::string_view s, const Workspace& workspace, std::string_view name) {
    // The workspace is searched by name alone, while the spans found are applied to `s`: `s` has
    // to be the text of the file that holds the passage. A passage without a name span is looked
    // up in the text instead.
    if (auto found = workspace.find_passage(name); found && found->second->name_span) {
        const Passage& p = *found->second;
        return {byte_offset_to_position(s, absolute(p, p.name_span->start)),
                byte_offset_to_position(s, absolute(p, p.name_span->end))};
    }
    return find_passage_name_range_in_text(s, name);
}

Range find_passage_name_range_in_text(std::string_view s, std::string_view name) {
    std::optional<Range> range;
    for_each_line(s, [&](const Line& line) {
        const auto header_line = header_of(line);
        if (!header_line) return true;
        const std::string_view header = header_line->text.substr(2);
        if (tolm_formats::header::extract_passage_name(header) != name) return true;
        if (auto r = tolm_formats::header::passage_name_range_in_header(header)) {
            // The offsets in `r` count from behind the "::", hence the 2. For ":: Start" with r =
            // {1, 6} the name runs from column 3 to 8.
            const std::uint32_t start = header_line->column + 2 + utf16_len(header.substr(0, r->start));
            const std::uint32_t end = start + utf16_len(header.substr(r->start, r->end - r->start));
            range = Range{{line.number, start}, {line.number, end}};
        } else {
            // Without a name range the whole header line stands in, found by a second scan for the
            // same name.
            range = find_passage_header_range(s, name);
        }
        return false;
    });
    return range.value_or(Range{});
}

// Takes just the start of `span`, as an offset into `s`, and works on the line found there.
Range compute_passage_name_range_fallback(std::string_view s, std::pair<std::size_t, std::size_t> span) {
    const std::size_t start = std::min(span.first, s.size());
    const std::string_view line = s.substr(start, line_content_end(s, start) - start);
    // The length of the "::" removed for the header reader; it is added back to turn the reader's
    // offsets into offsets of `s`.
    const std::size_t skipped = line.size() > 1 && line.substr(0, 2) == "::" ? 2 : 0;
    if (auto r = tolm_formats::header::passage_name_range_in_header(line.substr(skipped))) {
        return {byte_offset_to_position(s, start + skipped + r->start),
                byte_offset_to_position(s, start + skipped + r->end)};
    }
    return {byte_offset_to_position(s, start), byte_offset_to_position(s, start + line.size())};
}

tolm_core::ByteRange passage_header_bytes(std::string_view s, const Passage& p) {
    const std::size_t start = std::min(absolute(p, p.span.start), s.size());
    const auto brk = next_line_break(s, start);
    // On a last line without a break the passage's own span sets the end, cut to the text.
    const std::size_t end = brk ? brk->start : std::min(absolute(p, p.span.end), s.size());
    // A span that ends before its start gives an empty range, not a reversed one.
    return {start, std::max(start, end)};
}

Range find_passage_header_range_span_based(std::string_view s, const Workspace& workspace, std::string_view name) {
    if (auto found = workspace.find_passage(name)) {
        const auto bytes = passage_header_bytes(s, *found->second);
        return {byte_offset_to_position(s, bytes.start), byte_offset_to_position(s, bytes.end)};
    }
    return find_passage_header_range(s, name);
}

tolm_core::ByteRange passage_name_bytes(std::string_view s, const Passage& p) {
    // The stored span is returned as it is, not cut to the length of `s` as the branches below
    // are.
    if (p.name_span) return {absolute(p, p.name_span->start), absolute(p, p.name_span->end)};
    const std::size_t start = std::min(absolute(p, p.span.start), s.size());
    const std::string_view line = s.substr(start, line_content_end(s, start) - start);
    const std::size_t skipped = line.size() > 1 && line.substr(0, 2) == "::" ? 2 : 0;
    if (auto r = tolm_formats::header::passage_name_range_in_header(line.substr(skipped))) {
        return {start + skipped + r->start, start + skipped + r->end};
    }
    return {start, start + line.size()};
}

// Uses the index in place of a scan, which pays off when the names of many passages are wanted
// from one text.
Range passage_name_range(const LineIndex& lines, const Passage& p) {
    const tolm_core::ByteRange bytes = passage_name_bytes(lines.text(), p);
    return lines.range(bytes.start, bytes.end);
}

std::optional<std::string> find_passage_at_position_span_based(std::string_view s, const Workspace& workspace,
                                                               std::string_view uri, std::uint32_t line,
                                                               std::uint32_t character) {
    // A script file is code from its first line on: no line of it is a header.
    if (tolm_core::is_script_file(uri)) return std::nullopt;
    if (const auto* document = workspace.get_document(uri)) {
        const std::size_t offset = position_to_byte_offset(s, line, character);
        for (const Passage& p : document->passages) {
            const auto bytes = passage_header_bytes(s, p);
            // Both ends count, so a cursor right behind the last character of the header is still
            // on it.
            if (bytes.start <= offset && offset <= bytes.end) return p.name;
        }
        // For a known document the parsed passages decide; the text scan below is for a uri the
        // workspace does not hold. There any column of a header line counts.
        return std::nullopt;
    }
    const auto found = nth_line(s, line);
    const auto header = found ? header_of(*found) : std::nullopt;
    if (!header) return std::nullopt;
    return tolm_formats::header::extract_passage_name(header->text.substr(2));
}

std::optional<std::string> find_link_target_at_position_span_based(std::string_view s, const Workspace& workspace,
                                                                   std::string_view uri, std::uint32_t line,
                                                                   std::uint32_t character) {
    if (const auto* document = workspace.get_document(uri)) {
        const std::size_t offset = position_to_byte_offset(s, line, character);
        for (const Passage& p : document->passages) {
            for (const auto& link : p.links) {
                // The end is excluded here, unlike in the header test: a cursor right behind the
                // link is no longer on it.
                if (absolute(p, link.span.start) <= offset && offset < absolute(p, link.span.end) &&
                    link_target::is_passage_link(workspace, link)) {
                    return std::string(workspace.link_target_name(link.target));
                }
            }
        }
        return std::nullopt;
    }
    auto found = nth_line(s, line);
    if (!found) return std::nullopt;
    const std::string_view l = found->text;
    // The cursor's byte in the line, found as position-to-offset does.
    const std::size_t cursor = position_to_byte_offset(l, 0, character);
    std::size_t from = 0;
    while (true) {
        const std::size_t open = l.find("[[", from);
        if (open == std::string_view::npos) return std::nullopt;
        const std::size_t close = l.find("]]", open);
        if (close == std::string_view::npos) return std::nullopt;
        const std::size_t inner_start = open + 2;
        // The cursor counts from right behind "[[" up to right before "]]"; on the outer brackets
        // it does not.
        if (close >= inner_start && cursor >= inner_start && cursor <= close) {
            const std::string_view inner = l.substr(inner_start, close - inner_start);
            std::string_view target = inner;
            // "[[Go->Cave]]" and "[[Go|Cave]]" both give "Cave", and "[[Cave]]" is its own target.
            // The arrow is tried first, so a bar in a link with an arrow is no separator.
            if (auto arrow = inner.find("->"); arrow != std::string_view::npos) {
                target = inner.substr(arrow + 2);
            } else if (auto bar = inner.find('|'); bar != std::string_view::npos) {
                target = inner.substr(bar + 1);
            }
            target = workspace.link_target_name(target);
            if (!target.empty()) return std::string(target);
        }
        // Going on behind the closing brackets makes each round advance, so the loop ends.
        from = close + 2;
    }
}

// Entries are added or replaced by name; if the block is missing, unfinished or not valid JSON,
// `positions` stays as it was.
void extract_positions_from_storydata(std::string_view s, PositionMap& positions) {
    bool inside = false;
    bool done = false;
    int depth = 0;
    std::string buffer;
    for_each_line(s, [&](const Line& line) {
        if (const auto header = header_of(line)) {
            const bool story_data = tolm_formats::header::extract_passage_name(header->text.substr(2)) == "StoryData";
            if (!inside) {
                inside = story_data;
                return true;
            }
            // A further StoryData header is skipped, and the lines after it join the same buffer.
            if (story_data) return true;
            return false;  // another passage: nothing found
        }
        if (!inside) return true;
        // The line goes into the buffer before its braces are counted, so the line with the
        // closing brace is complete when the scan stops.
        buffer.append(line.text);
        buffer.push_back('\n');
        for (char c : line.text) {
            if (c == '{') {
                ++depth;
            } else if (c == '}') {
                // Depth 1 means this brace closes the outermost object, and what follows on later
                // lines is not read.
                if (depth == 1) {
                    done = true;
                    return false;
                }
                --depth;
            }
        }
        return true;
    });
    if (!done) return;
    const json value = parse_json(buffer);
    if (value.is_discarded() || !value.is_object()) return;
    auto passages = value.find("passages");
    if (passages == value.end() || !passages->is_array()) return;
    for (const json& element : *passages) {
        // One unusable element is skipped without giving up the others.
        if (!element.is_object()) continue;
        auto name = element.find("name");
        auto pos = element.find("position");
        if (name == element.end() || !name->is_string() || pos == element.end() || !pos->is_array() ||
            pos->size() < 2 || !(*pos)[0].is_number() || !(*pos)[1].is_number()) {
            continue;
        }
        // If two elements share a name, the later one wins.
        positions[name->get<std::string>()] = {(*pos)[0].get<double>(), (*pos)[1].get<double>()};
    }
}

std::optional<PassageHeaderMetadata> parse_passage_metadata_from_header(std::string_view header) {
    auto block = tolm_formats::header::extract_json_block_public(text::trim_end(header));
    if (!block) return std::nullopt;
    const json value = parse_json(block->second);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    PassageHeaderMetadata meta;
    bool present = false;
    // Unreadable coordinates discard the whole metadata, group and color included; a group that is
    // not a string is merely left out.
    if (!read_pair_key(value, "position", "x", "y", meta.position, present)) return std::nullopt;
    for (auto [key, field] : {std::pair{"group", &meta.group}, std::pair{"color", &meta.color}}) {
        auto it = value.find(key);
        if (it != value.end() && it->is_string()) *field = it->get<std::string>();
    }
    // This call overwrites `present`, so from here on it speaks of "size" and no longer of
    // "position".
    if (!read_pair_key(value, "size", "width", "height", meta.size, present)) return std::nullopt;
    // Top-level "width" and "height" are used when "size" held neither a string nor an object. A
    // "size" of "100" counts as present, so it leaves the size empty without this fallback.
    if (!present) meta.size = numbers_under(value, "width", "height");
    return meta;
}

void for_each_header_line(std::string_view s, const std::function<bool(const HeaderLine&)>& visit) {
    for_each_line(s, [&](const Line& line) {
        const auto header = header_of(line);
        // Lines that are no header count as "go on"; the visitor's own false ends the scan.
        return !header || visit(*header);
    });
}

std::string format_coordinate(double value) {
    // Whole values are written without a fraction: 100.0 becomes "100", while 12.5 goes on to the
    // end. NaN and the infinities fail this test, since their difference is NaN, and are handled
    // below.
    if (value - std::trunc(value) == 0.0) {
        // As a double this literal rounds up to 2^63, one more than the integer type can hold. The
        // >= therefore catches that value before the cast, which would be undefined for it.
        constexpr double kMax = 9223372036854775807.0;
        const std::int64_t whole = value >= kMax    ? std::numeric_limits<std::int64_t>::max()
                                   : value <= -kMax ? std::numeric_limits<std::int64_t>::min()
                                                    : static_cast<std::int64_t>(value);
        return std::to_string(whole);
    }
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Large doubles are whole and have left already, so length comes from tiny fractions: 5e-324
    // in fixed notation takes 326 characters.
    char buffer[400];
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, ptr);
}

std::string update_passage_metadata_in_header(std::string_view header,
                                              const std::optional<std::pair<double, double>>& position,
                                              const TextUpdate& group, const TextUpdate& color) {
    // Only the block the header reader takes as metadata is rewritten:
    // whatever stands before it, braces included, is name and tags.
    std::string_view base = tolm_formats::header::trim_end_unescaped(header);
    std::optional<json> object;
    if (auto parsed = tolm_formats::header::parse_twee_header(header, 0);
        parsed && parsed->metadata && base.ends_with(*parsed->metadata)) {
        // The existing object is edited in place, so keys this function does not know, such as
        // "size", survive.
        json value = parse_json(*parsed->metadata);
        if (value.is_object()) {
            object = std::move(value);
            // The blanks before the block go too, as one space is put back when the line is
            // rebuilt.
            base = tolm_formats::header::trim_end_unescaped(base.substr(0, base.size() - parsed->metadata->size()));
        }
    }
    const auto apply = [](json& o, const char* key, const TextUpdate& update) {
        // An update that is neither Set nor Remove leaves the key as it is.
        if (update.kind == TextUpdate::Kind::Set) o[key] = update.text;
        if (update.kind == TextUpdate::Kind::Remove) o.erase(key);
    };
    const bool found = object.has_value();
    json o = found ? std::move(*object) : json::object();
    // Written as one "x,y" string, a form that read_pair_text reads back.
    if (position) o["position"] = format_coordinate(position->first) + "," + format_coordinate(position->second);
    apply(o, "group", group);
    apply(o, "color", color);
    // With nothing left to write, a block that was there disappears together with its blanks, and
    // a header that had none is returned unchanged.
    if (o.empty()) return std::string(found ? base : header);
    std::string line(base);
    // A lone backslash that ends the name would escape the space before the
    // metadata: it is written escaped, as the name it already was.
    const std::size_t backslashes = line.size() - (line.find_last_not_of('\\') + 1);
    // An odd run has one backslash that escapes nothing yet; an even run is made of escaped pairs
    // and needs no more.
    if (backslashes % 2 == 1) line += '\\';
    // The JSON is written on one line, as a header must be. Bytes that are not valid UTF-8 become
    // replacement characters; the default handler would throw.
    return line + " " + o.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string update_passage_position_in_header(std::string_view header, double x, double y) {
    return update_passage_metadata_in_header(header, std::pair{x, y}, TextUpdate::leave(), TextUpdate::leave());
}

}  // namespace tolm_server::handlers::helpers::position
