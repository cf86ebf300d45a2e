#pragma once
// Conversion between the byte offsets of the story model and the protocol's
// UTF-16 positions, the geometry of passage headers, the passage or link
// under a cursor, and the JSON metadata block at the end of a header line.
//
// Nothing here fails: offsets past the end clamp to the text, offsets inside
// a multi-byte character round down to its start, and missing passages give
// the zero range.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/span.hpp"
#include "core/workspace/workspace.hpp"

namespace tolm_server::handlers::helpers::position {

struct Position {
    std::uint32_t line = 0;
    std::uint32_t character = 0;  // UTF-16 code units from the start of the line
    bool operator==(const Position&) const = default;
};

struct Range {
    Position start;
    Position end;
    bool operator==(const Range&) const = default;
};

nlohmann::json to_json(const Position& position);
nlohmann::json to_json(const Range& range);

// --- line breaks ---
// Lines end as the protocol counts them: at "\n", at "\r\n" and at a lone
// "\r". Every conversion between offsets and positions below, and every line
// scan of the server, follows this.
struct LineBreak {
    std::size_t start;  // the break's first byte
    std::size_t end;    // just after it: the start of the next line
};
// The line breaks of one text in ascending order. It remembers the next line
// feed, so that a scan of a whole text costs one pass whatever its breaks are
// (a text of lone carriage returns included).
class LineBreaks {
public:
    explicit LineBreaks(std::string_view text) : text_(text) {}
    // The first break that starts at or after `from`; none past the last.
    // `from` must not decrease from one call to the next.
    std::optional<LineBreak> next(std::size_t from);

private:
    std::string_view text_;
    std::size_t lf_ = 0;
    bool lf_known_ = false;
};
// The first line break that starts at or after `from`, for a single look-up.
std::optional<LineBreak> next_line_break(std::string_view text, std::size_t from);
// The lines of a text without their breaks; no line after a final break.
std::vector<std::string_view> split_lines(std::string_view text);
// Line `line` of the text without its break; none past the last line (the
// empty line after a final break is a line).
std::optional<std::string_view> line_text(std::string_view text, std::uint32_t line);
// The end of the line's content (before its break) for a line that starts at `line_start`.
std::size_t line_content_end(std::string_view text, std::size_t line_start);
// Whether the text ends with a line break (so its last line is empty).
bool ends_with_line_break(std::string_view text);

// --- offsets and positions ---
std::uint32_t utf16_len(std::string_view text);
// UTF-16 length of the text before `offset` (clamped to the text).
std::uint32_t utf16_len_up_to(std::string_view text, std::size_t offset);
Position byte_offset_to_position(std::string_view text, std::size_t offset);
Range byte_range_to_lsp_range(std::string_view text, tolm_core::ByteRange range);
// A column past the end of its line gives the offset of the line's break;
// a line past the last gives the text length.
std::size_t position_to_byte_offset(std::string_view text, std::uint32_t line, std::uint32_t character);
// The position as the protocol reads it: a column past the end of its line
// stands for the line's end (before its break), the column that
// `position_to_byte_offset` reaches. A line past the last is left as sent.
// Requests that write at or measure from the cursor's column read it through
// this.
Position clamp_to_line_end(std::string_view text, Position position);
// Both at once, from one walk of the text: the position as
// `clamp_to_line_end` reads it and its byte offset, as
// `position_to_byte_offset` gives it.
struct Located {
    Position position;
    std::size_t offset = 0;
};
Located locate(std::string_view text, Position position);

// The line starts of one text, so that many offsets of the same text convert
// without rescanning it: each conversion costs a binary search plus the
// length of its own line.
class LineIndex {
public:
    explicit LineIndex(std::string_view text);
    Position position(std::size_t offset) const;
    Range range(std::size_t start, std::size_t end) const { return {position(start), position(end)}; }
    std::string_view text() const { return text_; }
    // Whether this index was made (or kept current) for exactly that text.
    bool indexes(std::string_view text) const { return text_.data() == text.data() && text_.size() == text.size(); }
    std::size_t line_count() const { return line_starts_.size(); }
    // The byte offset of a protocol position, as `position_to_byte_offset`
    // gives it, costing a binary search and at most a checkpoint's stretch
    // of its line.
    std::size_t offset(std::uint32_t line, std::uint32_t character) const;
    // Follows an edit: bytes [start, end) of the old text became `inserted`
    // bytes; `text` is the new text. Costs the lines the edit touches plus a
    // shift of the line starts after it, never a scan of the whole text.
    void apply_edit(std::string_view text, std::size_t start, std::size_t end, std::size_t inserted);
    // 0, then the offset just after each line break.
    const std::vector<std::size_t>& line_starts() const { return line_starts_; }
    // The end of the content of line `line` (before its break).
    std::size_t line_end(std::size_t line) const;

private:
    static constexpr std::size_t kCheckpointBytes = 1024;
    // A character boundary inside a long line and the UTF-16 units of its
    // line before it.
    struct Checkpoint {
        std::size_t offset;
        std::uint32_t units;
    };
    std::string_view text_;
    std::vector<std::size_t> line_starts_;
    std::vector<Checkpoint> checkpoints_;  // ascending offsets

    // The checkpoints of lines `first` to `last` (inclusive), in order.
    std::vector<Checkpoint> checkpoints_of(std::size_t first, std::size_t last) const;
};

// --- passage headers ---
// The header line of the first passage of that name (line scan); zero range when absent.
Range find_passage_header_range(std::string_view text, std::string_view name);
std::string parse_passage_name_from_header(std::string_view header_line);
Range find_passage_name_range_span_based(std::string_view text, const tolm_core::workspace::Workspace& workspace,
                                         std::string_view name);
// The name range of the first header line of the text with that name (line
// scan); zero range when absent.
Range find_passage_name_range_in_text(std::string_view text, std::string_view name);
// The name inside the header line that starts at `span.first` (absolute offsets).
Range compute_passage_name_range_fallback(std::string_view text, std::pair<std::size_t, std::size_t> span);
Range find_passage_header_range_span_based(std::string_view text, const tolm_core::workspace::Workspace& workspace,
                                           std::string_view name);
// The name range of `passage`, which belongs to the document whose text is
// `text`: its name span, or without one the name in its header line.
Range passage_name_range(const LineIndex& lines, const tolm_core::passage::Passage& passage);
tolm_core::ByteRange passage_name_bytes(std::string_view text, const tolm_core::passage::Passage& passage);
// The header line of `passage` in its own document's text: from its span start
// to the next line break, or to its span end without one (absolute, clamped).
tolm_core::ByteRange passage_header_bytes(std::string_view text, const tolm_core::passage::Passage& passage);

// A passage header line: its index, the UTF-16 column of its "::" (1 after
// a byte order mark at the start of the text, else 0) and its text from the
// "::" to the line's break.
struct HeaderLine {
    std::uint32_t index = 0;
    std::uint32_t column = 0;
    std::string_view text;
};
// Calls `visit` for each line of `text` of at least two bytes that begins
// with "::" until `visit` returns false.
void for_each_header_line(std::string_view text, const std::function<bool(const HeaderLine&)>& visit);

// --- cursor look-ups ---
// The name of the passage whose header line holds the cursor; none in a
// script file, which has no header line.
std::optional<std::string> find_passage_at_position_span_based(std::string_view text,
                                                               const tolm_core::workspace::Workspace& workspace,
                                                               std::string_view uri, std::uint32_t line,
                                                               std::uint32_t character);
// The name the target of the link under the cursor leads to
// (`Workspace::link_target_name`) when that link is a link to a passage
// (present or not); a document the workspace does not hold is searched for
// "[[...]]" on the cursor's line.
std::optional<std::string> find_link_target_at_position_span_based(std::string_view text,
                                                                   const tolm_core::workspace::Workspace& workspace,
                                                                   std::string_view uri, std::uint32_t line,
                                                                   std::uint32_t character);

// --- StoryData map positions ---
using PositionMap = std::map<std::string, std::pair<double, double>>;
// Adds the "passages" positions of the StoryData passage's JSON to `positions`.
void extract_positions_from_storydata(std::string_view text, PositionMap& positions);

// --- header metadata ---
struct PassageHeaderMetadata {
    std::optional<std::pair<double, double>> position;
    std::optional<std::pair<double, double>> size;
    std::optional<std::string> group;
    std::optional<std::string> color;
    bool operator==(const PassageHeaderMetadata&) const = default;
};

std::optional<PassageHeaderMetadata> parse_passage_metadata_from_header(std::string_view header);

// What to do with one text key of the metadata block.
struct TextUpdate {
    enum class Kind { Leave, Remove, Set };
    Kind kind = Kind::Leave;
    std::string text;
    static TextUpdate leave() { return {}; }
    static TextUpdate remove() { return {Kind::Remove, {}}; }
    static TextUpdate set(std::string value) { return {Kind::Set, std::move(value)}; }
};

// A header line (with its "::") with the keys of its metadata block changed:
// the block the header reader takes as metadata is rewritten, as compact
// JSON with sorted keys, or one is added; the text before it stays as written.
std::string update_passage_metadata_in_header(std::string_view header,
                                              const std::optional<std::pair<double, double>>& position,
                                              const TextUpdate& group, const TextUpdate& color);
std::string update_passage_position_in_header(std::string_view header, double x, double y);

// A coordinate as written into a header: an integer when it has no
// fractional part, else the shortest decimal that reads back the same.
std::string format_coordinate(double value);

}  // namespace tolm_server::handlers::helpers::position
