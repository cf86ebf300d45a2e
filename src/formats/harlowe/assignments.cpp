#include "formats/harlowe/assignments.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "core/text.hpp"
#include "formats/harlowe/markup_scan.hpp"
#include "formats/harlowe/paren_matcher.hpp"
#include "formats/pattern/regex.hpp"

namespace tolm_formats::harlowe {

namespace {

using tolm_core::ByteRange;

// Datamaps and arrays nest in an (unpack:) pattern; deeper ones are not read.
constexpr std::size_t kMaxPatternDepth = 16;

enum class MacroKind { None, Set, Put, Move, Unpack, Bind, OneWayBind };

MacroKind macro_kind(std::string_view name) {
    const std::string key = insensitive_name(name);
    if (key == "set") return MacroKind::Set;
    if (key == "put") return MacroKind::Put;
    if (key == "move") return MacroKind::Move;
    if (key == "unpack") return MacroKind::Unpack;
    for (const std::string_view bound : {"input", "forceinput", "inputbox", "forceinputbox", "dropdown", "checkbox",
                                         "cyclinglink", "seqlink", "sequencelink"}) {
        if (key == bound) return MacroKind::Bind;
    }
    if (key == "dialog" || key == "alert") return MacroKind::OneWayBind;
    return MacroKind::None;
}

// The names of story variables, as the variable pattern reads them.
bool is_name_start(char c) { return c == '_' || (tolm_core::text::is_ascii_alphanumeric(c) && !(c >= '0' && c <= '9')); }
bool is_name_char(char c) { return c == '_' || tolm_core::text::is_ascii_alphanumeric(c); }

// The text of one macro call's arguments, walked at its own level: strings,
// groupings and nested macro calls are stepped over whole, and so is what
// lies inside hooks given as arguments.
class Arguments {
public:
    Arguments(std::string_view text, ParenMatcher& parens) : text_(text), parens_(parens) {}

    std::string_view text() const { return text_; }
    ParenMatcher& parens() const { return parens_; }

    // Calls `visit(i)` for every position of [begin, end) at the walked level
    // until it returns false.
    template <typename Visit>
    void walk(std::size_t begin, std::size_t end, Visit&& visit) const {
        std::size_t hooks = 0;
        std::size_t i = begin;
        while (i < end) {
            const char c = text_[i];
            if (c == '[') {
                ++hooks;
                ++i;
            } else if (c == ']') {
                if (hooks > 0) --hooks;
                ++i;
            } else if (c == '(') {
                i = parens_.closing_end(i).value_or(end);
            } else if (hooks > 0) {
                ++i;
            } else if (is_possessive(text_, i)) {
                if (!visit(i)) return;
                i += 2;
            } else if (c == '"' || c == '\'') {
                i = string_end(text_, i);
            } else {
                if (!visit(i)) return;
                ++i;
            }
        }
    }

    // Calls `visit` with each comma-separated part of [begin, end).
    template <typename Visit>
    void for_each_part(std::size_t begin, std::size_t end, Visit&& visit) const {
        std::size_t start = begin;
        walk(begin, end, [&](std::size_t i) {
            if (text_[i] == ',') {
                visit(ByteRange{start, i});
                start = i + 1;
            }
            return true;
        });
        visit(ByteRange{start, end});
    }

    // The first comma-separated part of [begin, end).
    ByteRange first_part(std::size_t begin, std::size_t end) const {
        std::size_t comma = end;
        walk(begin, end, [&](std::size_t i) {
            if (text_[i] != ',') return true;
            comma = i;
            return false;
        });
        return {begin, comma};
    }

    // Whether the whole word `word` stands at `i` (Harlowe's "\b" on both
    // sides; a "$" or "_" right before makes it part of a variable name).
    bool word_at(std::size_t i, std::string_view word) const {
        if (i > text_.size() || text_.compare(i, word.size(), word) != 0) return false;
        if (i > 0 && (text_[i - 1] == '$' || pattern::word_char_before(text_, i))) return false;
        return !pattern::word_char_at(text_, i + word.size());
    }

    // The last position of the whole word `word` at the walked level of
    // [begin, end), or none.
    std::optional<std::size_t> find_last_word(std::size_t begin, std::size_t end, std::string_view word) const {
        std::optional<std::size_t> found;
        walk(begin, end, [&](std::size_t i) {
            if (word_at(i, word)) found = i;
            return true;
        });
        return found;
    }

    // The first position of [i, end) that is not white space, or `end`.
    std::size_t skip_blanks(std::size_t i, std::size_t end) const {
        while (i < end) {
            const tolm_core::text::Decoded d = tolm_core::text::decode_utf8(text_, i);
            if (!tolm_core::text::is_unicode_whitespace(d.code_point)) break;
            i += d.length;
        }
        return std::min(i, end);
    }

    // `end` moved back over the white space that ends [begin, end).
    std::size_t trim_end(std::size_t begin, std::size_t end) const {
        while (end > begin) {
            const std::size_t at = tolm_core::text::floor_char_boundary(text_, end - 1);
            if (at < begin) break;
            const tolm_core::text::Decoded d = tolm_core::text::decode_utf8(text_, at);
            if (at + d.length != end || !tolm_core::text::is_unicode_whitespace(d.code_point)) break;
            end = at;
        }
        return end;
    }

    // Just past the variable "$name" or "_name" at `i`, or `i` when none
    // starts there.
    std::size_t variable_end(std::size_t i, std::size_t end) const {
        if (i + 1 >= end || (text_[i] != '$' && text_[i] != '_') || !is_name_start(text_[i + 1])) return i;
        std::size_t j = i + 1;
        while (j < end && is_name_char(text_[j])) ++j;
        return j;
    }

private:
    std::string_view text_;
    ParenMatcher& parens_;
};

// The variable that [begin, end) refers to, when all of it is one variable
// reference: "$a", "_a", "$a's key", "$a's (expr)", "$a's $k's 1st",
// "last of $a", "num-type $a".
struct Reference {
    ByteRange root;  // "$name" or "_name"
    bool story = false;
    bool has_property = false;
};

// One property name after "'s": a word ("key", "1st", "2ndlast"), a
// variable, a grouping or a string; just past it, or `i` when none is there.
std::size_t property_end(const Arguments& args, std::size_t i, std::size_t end) {
    const std::string_view text = args.text();
    if (i >= end) return i;
    if (const std::size_t v = args.variable_end(i, end); v > i) return v;
    if (text[i] == '(') return std::min(args.parens().closing_end(i).value_or(end), end);
    if (text[i] == '"' || text[i] == '\'') return std::min(string_end(text, i), end);
    std::size_t j = i;
    while (j < end && (is_name_char(text[j]) || text[j] == '-' || static_cast<unsigned char>(text[j]) >= 0x80)) ++j;
    return j;
}

std::optional<Reference> read_reference(const Arguments& args, std::size_t begin, std::size_t end) {
    const std::string_view text = args.text();
    Reference ref;
    // A typed variable: the datatype, "-type", then the reference.
    args.walk(begin, end, [&](std::size_t i) {
        if (text.compare(i, 5, "-type") != 0 || pattern::word_char_at(text, i + 5)) return true;
        begin = i + 5;
        return false;
    });
    // "x of y": the property x of y, so the variable is that of the part
    // after the last "of".
    if (const auto of = args.find_last_word(begin, end, "of")) {
        ref.has_property = true;
        begin = *of + 2;
    }
    std::size_t i = args.skip_blanks(begin, end);
    end = args.trim_end(i, end);
    const std::size_t root_end = args.variable_end(i, end);
    if (root_end == i) return std::nullopt;
    ref.root = {i, root_end};
    ref.story = text[i] == '$';
    i = args.skip_blanks(root_end, end);
    while (i < end) {
        if (!is_possessive(text, i)) return std::nullopt;
        const std::size_t property = args.skip_blanks(i + 2, end);
        const std::size_t after = property_end(args, property, end);
        if (after == property) return std::nullopt;
        ref.has_property = true;
        i = args.skip_blanks(after, end);
    }
    return ref;
}

// The assignment operator of one argument: "to" or "=" (`into` false), or
// "into" (`into` true), or an augmented assignment ("+=", "-=", "*=", "/=",
// "%="), whichever comes first at the argument's level.
struct Operator {
    ByteRange span;
    bool augmented = false;
};

std::optional<Operator> find_operator(const Arguments& args, ByteRange part, bool into) {
    const std::string_view text = args.text();
    std::optional<Operator> found;
    args.walk(part.start, part.end, [&](std::size_t i) {
        const char c = text[i];
        if (c == '=') {
            const char before = i > part.start ? text[i - 1] : '\0';
            const char after = i + 1 < part.end ? text[i + 1] : '\0';
            if (before == '+' || before == '-' || before == '*' || before == '/' || before == '%') {
                found = Operator{{i - 1, i + 1}, true};
                return false;
            }
            // "<=" and ">=" compare; "=<", "=>" and "==" are errors.
            if (into || before == '<' || before == '>' || before == '=' || after == '<' || after == '>' ||
                after == '=') {
                return true;
            }
            found = Operator{{i, i + 1}, false};
            return false;
        }
        const std::string_view word = into ? "into" : "to";
        if (c == word.front() && args.word_at(i, word)) {
            found = Operator{{i, i + word.size()}, false};
            return false;
        }
        return true;
    });
    return found;
}

// Whether the value of a (set:) reads "it" (or "its"), the variable being
// set, at its own level and before any lambda, whose "it" is its own item.
bool value_reads_it(const Arguments& args, std::size_t begin, std::size_t end) {
    bool reads = false;
    args.walk(begin, end, [&](std::size_t i) {
        for (const std::string_view lambda : {"where", "when", "via", "making", "each"}) {
            if (args.word_at(i, lambda)) return false;
        }
        reads = args.word_at(i, "it") || args.word_at(i, "its");
        return !reads;
    });
    return reads;
}

class TargetReader {
public:
    TargetReader(std::string_view body, std::vector<VariableTarget>& out) : parens_(body), args_(body, parens_), out_(out) {}

    void read_macro(std::size_t open, std::size_t args_start, MacroKind kind) {
        const auto close = parens_.closing_end(open);
        if (!close) return;
        const std::size_t args_end = *close - 1;
        if (kind == MacroKind::Bind || kind == MacroKind::OneWayBind) {
            read_bind(args_.first_part(args_start, args_end), kind == MacroKind::Bind);
            return;
        }
        args_.for_each_part(args_start, args_end, [&](ByteRange part) {
            const auto op = find_operator(args_, part, kind != MacroKind::Set);
            if (!op) return;
            if (op->augmented) {
                if (kind == MacroKind::Set || kind == MacroKind::Put) store(part.start, op->span.start, true);
                return;
            }
            const ByteRange before{part.start, op->span.start};
            const ByteRange after{op->span.end, part.end};
            switch (kind) {
                case MacroKind::Set: store(before.start, before.end, value_reads_it(args_, after.start, after.end)); break;
                case MacroKind::Put: store(after.start, after.end, false); break;
                case MacroKind::Move:
                    store(before.start, before.end, true);
                    store(after.start, after.end, false);
                    break;
                case MacroKind::Unpack: unpack(after.start, after.end, 0); break;
                default: break;
            }
        });
    }

private:
    // Records the story variable that [begin, end) refers to, when it is one.
    void store(std::size_t begin, std::size_t end, bool also_read) {
        const auto ref = read_reference(args_, begin, end);
        if (!ref || !ref->story) return;
        out_.push_back({ref->root, also_read || ref->has_property});
    }

    // "bind $name" or "2bind $name" at the start of the first argument.
    void read_bind(ByteRange first, bool two_way_allowed) {
        const std::size_t i = args_.skip_blanks(first.start, first.end);
        const bool two_way = args_.word_at(i, "2bind");
        if (!two_way && !args_.word_at(i, "bind")) return;
        if (two_way && !two_way_allowed) return;
        const std::size_t word = two_way ? i + 1 : i;
        store(word + 4, first.end, two_way);
    }

    // The variables of an (unpack:) pattern: each element of an array or
    // pattern, each value of a datamap, nested ones too.
    void unpack(std::size_t begin, std::size_t end, std::size_t depth) {
        if (depth > kMaxPatternDepth) return;
        const std::string_view text = args_.text();
        if (const auto ref = read_reference(args_, begin, end)) {
            if (depth > 0 && ref->story) out_.push_back({ref->root, ref->has_property});
            return;
        }
        const std::size_t open = args_.skip_blanks(begin, end);
        if (open >= end || text[open] != '(') return;
        const auto close = parens_.closing_end(open);
        if (!close || args_.trim_end(open, end) != *close) return;
        const std::size_t opener = macro_opener_length(text, open);
        if (opener == 0) return;
        const std::string name = insensitive_name(text.substr(open + 1, opener - 2));
        const bool datamap = name == "dm" || name == "datamap";
        std::size_t index = 0;
        args_.for_each_part(open + opener, *close - 1, [&](ByteRange element) {
            if (!datamap || index++ % 2 == 1) unpack(element.start, element.end, depth + 1);
        });
    }

    ParenMatcher parens_;
    Arguments args_;
    std::vector<VariableTarget>& out_;
};

}  // namespace

std::vector<VariableTarget> variable_targets(std::string_view body) {
    std::vector<VariableTarget> out;
    std::optional<TargetReader> reader;
    for (std::size_t i = body.find('('); i != std::string_view::npos; i = body.find('(', i + 1)) {
        const std::size_t length = macro_opener_length(body, i);
        if (length == 0) continue;
        const MacroKind kind = macro_kind(body.substr(i + 1, length - 2));
        if (kind == MacroKind::None) continue;
        if (!reader) reader.emplace(body, out);
        reader->read_macro(i, i + length, kind);
    }
    return out;
}

}  // namespace tolm_formats::harlowe
