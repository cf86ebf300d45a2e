/*
 * Reads the JSON settings text into a TolmConfig in one streaming pass, with no document tree in
 * between. The JSON reader calls ConfigReader once per token; ConfigReader keeps a stack of open
 * containers, asks next_slot what the coming value must be and where it goes, and writes it
 * straight into the config. A TokenCursor walks the same text in step with those calls, so each
 * token handler must advance it exactly once or positions and quoted numbers go wrong. A refused
 * value records two texts, a terse error with line and column and a problem worded for the author,
 * and stops the pass. Unknown keys do not refuse the file; they are gathered and handed back with
 * the config.
 */
#include "core/workspace/config.hpp"
#include "core/workspace/config_quote.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/graph/diagnostic.hpp"
#include "core/json_fault.hpp"
#include "core/text.hpp"

namespace tolm_core::workspace {

// These spellings are also the ones the settings file must use, because
// diagnostic_severity_from_name compares against them. Changing one changes what the parser
// accepts, and the names written out in slot_words, severity_problem and unknown_variant have to
// follow.
std::string_view to_string(DiagnosticSeverity severity) {
    switch (severity) {
        case DiagnosticSeverity::Error: return "Error";
        case DiagnosticSeverity::Warning: return "Warning";
        case DiagnosticSeverity::Info: return "Info";
        case DiagnosticSeverity::Hint: return "Hint";
        case DiagnosticSeverity::Off: return "Off";
    }
    // Reached only by a value outside the enumerators, since each of them returns from the switch.
    return "Error";
}

// The match is exact, letter case included: "Warning" is found, "warning" gives none. Callers rely
// on that to add their own hint about spelling.
std::optional<DiagnosticSeverity> diagnostic_severity_from_name(std::string_view name) {
    // A new severity must be added to this list as well as to to_string, otherwise it can be
    // written out but not read back.
    static constexpr std::array<DiagnosticSeverity, 5> all = {
        DiagnosticSeverity::Error, DiagnosticSeverity::Warning, DiagnosticSeverity::Info,
        DiagnosticSeverity::Hint, DiagnosticSeverity::Off};
    for (DiagnosticSeverity s : all) {
        if (to_string(s) == name) return s;
    }
    return std::nullopt;
}

namespace {

// A string as the messages show it: in double quotes, with quotes,
// backslashes and control characters escaped; past `shown` characters, an
// ellipsis stands for the rest.
std::string debug_quoted(std::string_view s, std::size_t shown = std::string_view::npos) {
    // The limit counts UTF-8 characters, not bytes: continuation bytes neither raise the count nor
    // trigger the cut, so a multi-byte character is kept or dropped whole. With shown = 3, "abc"
    // stays complete and "abcd" becomes "abc" plus the ellipsis. The closing quote is added in
    // both cases.
    std::string out = "\"";
    std::size_t characters = 0;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        // The order of the two tests matters: the counter must go up only on the first byte of a
        // character, which the short circuit ensures.
        if (!text::is_utf8_continuation(c) && characters++ == shown) {
            out += "\u2026";
            break;
        }
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                // The test uses the unsigned byte. With a signed char, the bytes of non-ASCII
                // characters would be negative, compare below 0x20 and be escaped one by one.
                if (c < 0x20 || c == 0x7F) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out.push_back(ch);
                }
        }
    }
    out += '"';
    return out;
}

// At most `shown` characters of `s`; past them an ellipsis stands for the rest.
std::string cut_short(std::string_view s, std::size_t shown) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!text::is_utf8_continuation(static_cast<unsigned char>(s[i])) && characters++ == shown) {
            // Byte i begins the first character over the limit, so the cut falls between
            // characters and not inside one.
            return std::string(s.substr(0, i)) + "\u2026";
        }
    }
    return std::string(s);
}

// How many characters of a value the messages quote.
constexpr std::size_t kShownCharacters = tolm_core::json_fault::kShownCharacters;

// Shortest round-trip decimal form without exponent, always with a point.
std::string float_text(double v) {
    // Fixed notation writes out every digit: the largest double takes 309 digits before the point,
    // and the smallest ones need over 300 zeros after it. The buffer holds both.
    char buf[512];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string out = res.ec == std::errc() ? std::string(buf, res.ptr) : std::to_string(v);
    // Looks for a point, or for the letters of "nan" and "inf", before adding a fraction. So 1000
    // becomes "1000.0", while 1.5 and "inf" stay as they are.
    if (out.find_first_of(".ni") == std::string::npos) out += ".0";
    return out;
}

// What the next value must be.
enum class Slot {
    TolmConfig,
    BuildConfig,
    UserDef,
    OptString,
    String,
    Bool,
    OptUsize,
    StringList,
    UserDefList,
    SeverityMap,
    Severity,
    Unit,
    Skip,      // the value of an unknown key
    Trailing,  // an element past the last field of a record written as an array
};

// The wording after "expected" in the terse error; slot_words gives the wording for the author.
// Skip and Trailing have none because neither is refused for its type: the first accepts anything
// and the second fails with a message of its own.
std::string_view expected_text(Slot slot) {
    switch (slot) {
        case Slot::TolmConfig: return "struct TolmConfig";
        case Slot::BuildConfig: return "struct BuildConfig";
        case Slot::UserDef: return "struct UserSpecialPassageDef";
        case Slot::OptString:
        case Slot::String: return "a string";
        case Slot::Bool: return "a boolean";
        case Slot::OptUsize: return "usize";
        case Slot::StringList:
        case Slot::UserDefList: return "a sequence";
        case Slot::SeverityMap: return "a map";
        case Slot::Severity: return "variant identifier";
        case Slot::Unit: return "unit";
        case Slot::Skip:
        case Slot::Trailing: break;
    }
    return "";
}

// What a slot holds and how to write it, as the author is told.
struct SlotWords {
    std::string_view noun;
    std::string_view hint;  // "; write ..." or empty
};

// Each hint begins with "; " because type_problem puts it directly after the noun and then adds
// the full stop. Unit shares the words of Severity: a wrong value inside {"Hint": ...} is reported
// as a fault of the whole severity, not of the inner null.
SlotWords slot_words(Slot slot) {
    switch (slot) {
        case Slot::BuildConfig:
            return {"an object of build settings", "; write them in braces, such as {\"output_dir\": \"dist\"}"};
        case Slot::UserDef:
            return {"a special passage definition", "; write it in braces, such as {\"name\": \"Intro\"}"};
        case Slot::OptString: return {"a string", "; write it in double quotes, or null"};
        case Slot::String: return {"a string", "; write it in double quotes"};
        case Slot::Bool: return {"true or false", ""};
        case Slot::OptUsize: return {"a count", "; write a whole number of 0 or more, such as 5000, or null"};
        case Slot::StringList: return {"a list of strings", "; write them in square brackets, such as [\"a\", \"b\"]"};
        case Slot::UserDefList:
            return {"a list of definitions", "; write them in square brackets, such as [{\"name\": \"Intro\"}]"};
        case Slot::SeverityMap:
            return {"an object of severities", "; write it in braces, such as {\"BrokenLink\": \"Warning\"}"};
        case Slot::Severity:
        case Slot::Unit: return {"a severity", "; write \"Error\", \"Warning\", \"Info\", \"Hint\" or \"Off\""};
        case Slot::TolmConfig:  // refused as a whole (`fail_not_object`)
        case Slot::Skip:
        case Slot::Trailing: break;
    }
    return {"", ""};
}

// A JSON string as the author wrote it, cut short when long.
std::string quoted_for_author(std::string_view s) { return debug_quoted(s, kShownCharacters); }

// A key as a step of a path: bare when it is a plain word, else quoted;
// cut short when long.
std::string key_step(std::string_view key) {
    // Anything but a plain word is quoted, so that a dot or blank inside a key is not taken for a
    // path separator. Under "build", the key flags gives build.flags and the key my.key gives
    // build."my.key". The empty key is quoted too, as it would otherwise vanish from the path.
    const bool plain = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return text::is_ascii_alphanumeric(c) || c == '_' || c == '-' || c == '$';
    });
    return plain ? cut_short(key, kShownCharacters) : quoted_for_author(key);
}
std::string key_path(const std::string& parent, std::string_view key) {
    return parent.empty() ? key_step(key) : parent + "." + key_step(key);
}
std::string index_path(const std::string& parent, std::size_t index) {
    return parent + "[" + std::to_string(index) + "]";
}

// A name with case, `-`, `_`, blanks and dots left out, so that
// "complex-passage" and "ComplexPassage" meet.
std::string loose_name(std::string_view name) {
    // For example "Max-Files" and "max_files" both become "maxfiles". The result serves for
    // suggestions only; settings themselves are matched by exact name.
    std::string out;
    for (char c : name) {
        if (c == '-' || c == '_' || c == ' ' || c == '.') continue;
        out.push_back(text::ascii_lower(c));
    }
    return out;
}

// One setting of a record: its exact key and the kind of value it takes. The position in the table
// is the field's identity, used by field_target, by the bits of Frame::seen and by records written
// as arrays.
struct FieldDef {
    std::string_view name;
    Slot slot;
};

// The order must agree with the cases of field_target, and each slot with the C++ type of the
// member there, since the address travels as void* and the compiler cannot check the match. A new
// field needs an entry here and a case there. The order of the next two tables is also the order
// in which their array forms are read.
constexpr std::array<FieldDef, 9> kTolmFields = {{
    {"compiler_path", Slot::OptString},
    {"storyformats_path", Slot::OptString},
    {"build", Slot::BuildConfig},
    {"diagnostics", Slot::SeverityMap},
    {"ignore", Slot::StringList},
    {"max_files", Slot::OptUsize},
    {"format", Slot::OptString},
    {"special_passages", Slot::UserDefList},
    {"max_file_bytes", Slot::OptUsize},
}};
constexpr std::array<FieldDef, 3> kBuildFields = {{
    {"output_dir", Slot::String},
    {"source_dir", Slot::OptString},
    {"flags", Slot::StringList},
}};
constexpr std::array<FieldDef, 5> kUserDefFields = {{
    {"name", Slot::OptString},
    {"tag", Slot::OptString},
    {"behavior", Slot::String},
    {"contributes_variables", Slot::Bool},
    {"participates_in_graph", Slot::Bool},
}};

// Gives the address of the member that belongs to entry i of kTolmFields. The last entry falls to
// default, so a field appended to the table without its own case would silently write into
// max_file_bytes, perhaps as the wrong type.
void* field_target(TolmConfig& c, std::size_t i) {
    switch (i) {
        case 0: return &c.compiler_path;
        case 1: return &c.storyformats_path;
        case 2: return &c.build;
        case 3: return &c.diagnostics;
        case 4: return &c.ignore;
        case 5: return &c.max_files;
        case 6: return &c.format;
        case 7: return &c.special_passages;
        default: return &c.max_file_bytes;
    }
}
void* field_target(BuildConfig& c, std::size_t i) {
    switch (i) {
        case 0: return &c.output_dir;
        case 1: return &c.source_dir;
        default: return &c.flags;
    }
}
void* field_target(UserSpecialPassageDef& d, std::size_t i) {
    switch (i) {
        case 0: return &d.name;
        case 1: return &d.tag;
        case 2: return &d.behavior;
        case 3: return &d.contributes_variables;
        default: return &d.participates_in_graph;
    }
}

// One scalar value as the reader delivered it.
struct Scalar {
    // Tells which of the members below holds the value; the others keep their defaults. Unsigned
    // and Signed differ by sign and not by how the reader delivered the number, so describe and
    // count can rely on Signed being negative.
    enum class Kind { Null, Bool, Unsigned, Signed, Float, String } kind = Kind::Null;
    bool b = false;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
    std::string s;
    // A view into the settings text, filled in by ConfigReader::scalar, so it lives no longer than
    // that text. The number is quoted from here because the parsed double no longer knows whether
    // it was written 1e3 or 1000.0.
    std::string_view written;  // a number as the file writes it

    // The value as the terse error names it, with its JSON type, such as integer `-1`. The text
    // for the author uses literal() instead.
    std::string describe() const {
        switch (kind) {
            case Kind::Null: return "null";
            case Kind::Bool: return b ? "boolean `true`" : "boolean `false`";
            case Kind::Unsigned: return "integer `" + std::to_string(u) + "`";
            case Kind::Signed: return "integer `" + std::to_string(i) + "`";
            case Kind::Float: return "floating point `" + float_text(f) + "`";
            case Kind::String: return "string " + quoted_for_author(s);
        }
        return "null";
    }

    // As the author wrote it (`1e3` stays `1e3`), cut short when long.
    std::string literal() const {
        switch (kind) {
            case Kind::Null: return "null";
            case Kind::Bool: return b ? "true" : "false";
            case Kind::Unsigned:
            case Kind::Signed:
            case Kind::Float: return cut_short(written, kShownCharacters);
            case Kind::String: return quoted_for_author(s);
        }
        return "null";
    }

    // A count however JSON writes it: `1000`, `1e3` and `1000.0` alike. A
    // whole number beyond the largest count stands for the largest.
    std::optional<std::size_t> count() const {
        // Both bounds are tested before the cast, because converting a double outside the range of
        // the target integer is undefined behaviour. An integer literal too large for 64 bits is
        // delivered by the JSON reader as a float, so it lands in the Float case and becomes the
        // largest count.
        constexpr double kBeyond = 18446744073709551616.0;  // 2^64
        switch (kind) {
            case Kind::Unsigned: return static_cast<std::size_t>(u);
            case Kind::Float:
                // Written as !(f >= 0) so that NaN is refused along with negatives. 1e3 passes and
                // gives 1000; 1.5 fails because its floor is 1.
                if (!(f >= 0) || f != std::floor(f)) return std::nullopt;
                if (f >= kBeyond) return std::numeric_limits<std::size_t>::max();
                return static_cast<std::size_t>(f);
            default: return std::nullopt;
        }
    }
};

// The containers that can be open. A record has an object and an array form because "build" and
// the special passage definitions may be written either way; the settings as a whole have only the
// object form.
enum class FrameKind {
    TolmObject,
    BuildObject,
    BuildArray,
    UserDefObject,
    UserDefArray,
    StringList,
    UserDefList,
    SeverityMap,
    SeverityObject,  // {"Warning": null}
    Skip,
};

// One open JSON container on ConfigReader's stack. It does not own what it fills: target points
// into the TolmConfig being built, and its real type follows from kind. A pointer to a list
// element holds because the next element is appended only after the frame of the previous one has
// been popped.
struct Frame {
    FrameKind kind = FrameKind::Skip;
    // Null for a Skip frame. For a severity object it is the whole map, not an entry, because the
    // entry is written only when the object closes.
    void* target = nullptr;
    std::size_t index = 0;     // array forms: the next field
    int field = -1;            // object forms: the field of the current key, -1 for unknown
    // Bit i stands for entry i of the record's field table, so a table may not have more entries
    // than an unsigned has bits. A bit already set means the key is written twice.
    unsigned seen = 0;         // object forms: fields already read
    std::string key;           // object forms: current key; severity object: its key in the map
    // The severity named by the key of a severity object. Still empty at the closing brace means
    // the object was {}, which end_container refuses.
    std::optional<DiagnosticSeverity> variant;
    // Skip frames only: how many containers of the ignored value are still open, the outermost
    // included.
    std::size_t skip_depth = 0;
    std::string path;          // where the container stands, as the author is told
};

// Finds where each token the reader reports ends, so that errors can name a
// line and column. The reader has validated every token before reporting it.
class TokenCursor {
public:
    explicit TokenCursor(std::string_view text) : text_(text) {}

    // Moves to the next token and sets start and end around it. Colons and commas count as white
    // space, as the reader has no call for them. In {"a":1e3} four calls give the byte ranges 0-1,
    // 1-4, 5-8 and 8-9, the third having stepped over the colon.
    void advance() {
        while (pos_ < text_.size() && is_separator(text_[pos_])) ++pos_;
        start_ = pos_;
        if (pos_ >= text_.size()) return;
        const char c = text_[pos_];
        if (c == '{' || c == '}' || c == '[' || c == ']') {
            ++pos_;
        } else if (c == '"') {
            ++pos_;
            while (pos_ < text_.size()) {
                const char d = text_[pos_++];
                if (d == '\\') {
                    ++pos_;
                } else if (d == '"') {
                    break;
                }
            }
            // A backslash as the last byte would carry the position one past the end; this brings
            // it back so that end() stays a valid offset.
            pos_ = std::min(pos_, text_.size());
        } else {
            while (pos_ < text_.size() && !is_separator(text_[pos_]) && text_[pos_] != '}' &&
                   text_[pos_] != ']') {
                ++pos_;
            }
        }
    }
    std::size_t start() const { return start_; }
    std::size_t end() const { return pos_; }

private:
    static bool is_separator(char c) {
        return json_fault::is_json_space(c) || c == ':' || c == ',';
    }
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t start_ = 0;
};

// Line (1-based) and column (bytes of the line consumed) after `consumed` bytes.
std::string position_text(std::string_view text, std::size_t consumed) {
    // Callers pass start() + 1 to count the first byte of a token and end() to count all of it.
    // With 5 bytes consumed of a text whose only newline is at index 1, the line is 2 and the
    // column 5 - 1 - 1 = 3.
    consumed = std::min(consumed, text.size());
    const std::string_view before = text.substr(0, consumed);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t nl = before.rfind('\n');
    const std::size_t column = nl == std::string_view::npos ? consumed : consumed - nl - 1;
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Receives the JSON reader's calls and fills the config. A value passes through scalar or
// start_container, both of which advance the cursor, ask next_slot for the destination and then
// check the type. A handler that returns false ends the parse, and it gets its false from fail, so
// an error is recorded by then. An object serves for one parse, since nothing resets its state.
class ConfigReader {
public:
    // Keeps a view of the text and a reference to the config, so both must outlive the reader.
    // After an error the config may be partly filled and should be dropped.
    ConfigReader(std::string_view text, TolmConfig& out) : text_(text), cursor_(text), out_(out) {}

    const std::optional<std::string>& error() const { return error_; }
    const std::string& problem() const { return problem_; }
    // A mutable reference, so that the caller can move the list out once the parse is over.
    std::vector<std::string>& unknown_keys() { return unknown_keys_; }
    bool finished() const { return finished_; }

    // SAX interface of the JSON reader.
    bool null() { return scalar({}); }
    bool boolean(bool v) {
        Scalar s;
        s.kind = Scalar::Kind::Bool;
        s.b = v;
        return scalar(std::move(s));
    }
    bool number_integer(std::int64_t v) {
        Scalar s;
        // The sign decides, not the callback: "-0" arrives here as the integer 0 and must count as
        // Unsigned, so that a setting that takes a count accepts it.
        s.kind = v < 0 ? Scalar::Kind::Signed : Scalar::Kind::Unsigned;
        s.i = v;
        s.u = static_cast<std::uint64_t>(v);
        return scalar(std::move(s));
    }
    bool number_unsigned(std::uint64_t v) {
        Scalar s;
        s.kind = Scalar::Kind::Unsigned;
        s.u = v;
        return scalar(std::move(s));
    }
    // The text the reader passes along is not needed; scalar takes the written form from the
    // cursor, as it does for integers.
    bool number_float(double v, const std::string&) {
        Scalar s;
        s.kind = Scalar::Kind::Float;
        s.f = v;
        return scalar(std::move(s));
    }
    bool string(std::string& v) {
        Scalar s;
        s.kind = Scalar::Kind::String;
        // Takes over the reader's own string buffer, which the SAX interface allows, and saves a
        // copy.
        s.s = std::move(v);
        return scalar(std::move(s));
    }
    bool binary(nlohmann::json::binary_t&) {
        cursor_.advance();
        return fail("unexpected binary value", cursor_.end(),
                    json_fault::syntax_problem(text_, cursor_.end(), "a binary value"));
    }
    bool start_object(std::size_t) { return start_container(true); }
    bool start_array(std::size_t) { return start_container(false); }
    bool end_object() { return end_container(); }
    bool end_array() { return end_container(); }

    // Runs before the value of the key is read and leaves in the top frame what next_slot needs:
    // which field the value belongs to, or -1 to pass it over. Errors here build their path from
    // f.path, because value_path_ still describes an earlier value.
    bool key(std::string& name) {
        cursor_.advance();
        if (stack_.empty()) return true;
        Frame& f = stack_.back();
        switch (f.kind) {
            case FrameKind::TolmObject: return record_key(f, kTolmFields, name);
            case FrameKind::BuildObject: return record_key(f, kBuildFields, name);
            case FrameKind::UserDefObject: return record_key(f, kUserDefFields, name);
            case FrameKind::SeverityMap: {
                // A key that is no kind is passed over, whatever it holds.
                f.field = tolm_core::graph::diagnostic_kind_from_str(name) ? 0 : -1;
                // In a severity map, field is merely a flag: 0 for a known kind, -1 for a key
                // whose value is skipped. Unknown kinds are not checked for repetition.
                if (f.field < 0) {
                    note_unknown_kind(f.path, name);
                } else if (static_cast<const std::map<std::string, DiagnosticSeverity>*>(f.target)->contains(name)) {
                    // A kind set twice, as a setting written twice: which
                    // one the author meant is not for the reader to guess.
                    return fail("duplicate field `" + name + "`", cursor_.end(),
                                key_path(f.path, name) + " is written twice; keep one of them.");
                }
                f.key = std::move(name);
                return true;
            }
            case FrameKind::SeverityObject:
                // A severity object holds exactly one key, the severity name, so a second key is
                // refused even if it repeats the first.
                if (f.variant) {
                    return fail("invalid type: map, expected variant identifier", cursor_.end(),
                                type_problem(f.path, "an object", Slot::Severity));
                }
                f.variant = diagnostic_severity_from_name(name);
                if (!f.variant) {
                    return fail(unknown_variant(name), cursor_.end(), type_problem(f.path, "an object", Slot::Severity));
                }
                return true;
            default: return true;
        }
    }

    // Called by the JSON reader for malformed text. The position is the reader's own byte count,
    // not the cursor's, as the broken token was never delivered and the cursor has not passed it.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        const std::string description = json_fault::reader_description(ex.what());
        return fail(description, position, json_fault::syntax_problem(text_, position, description));
    }

private:
    // Looks the key up in the record's table by exact name. A hit sets f.field for next_slot; a
    // miss leaves it at -1, so the value is skipped and the key is only noted. "Max-Files", for
    // instance, is noted as: Max-Files (did you mean max_files?).
    template <std::size_t N>
    bool record_key(Frame& f, const std::array<FieldDef, N>& fields, const std::string& name) {
        f.field = -1;
        f.key = name;
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].name != name) continue;
            if (f.seen & (1u << i)) {
                return fail("duplicate field `" + name + "`", cursor_.end(),
                            key_path(f.path, name) + " is written twice; keep one of them.");
            }
            f.seen |= 1u << i;
            f.field = static_cast<int>(i);
            return true;
        }
        // Not a field of this record: named to the author, with the field
        // it was probably meant to be.
        std::string entry = key_path(f.path, name);
        const std::string loose = loose_name(name);
        for (const FieldDef& field : fields) {
            if (loose_name(field.name) == loose) entry += " (did you mean " + std::string(field.name) + "?)";
        }
        // Only at the top level: someone may have written a diagnostic kind beside "diagnostics"
        // instead of inside it, and the note tells where it belongs.
        if (f.kind == FrameKind::TolmObject) {
            if (const auto kind = kind_named_loosely(loose)) {
                entry += " (a diagnostic kind: put it in \"diagnostics\" as " + std::string(*kind) + ")";
            }
        }
        note_unknown(std::move(entry));
        return true;
    }

    static std::optional<std::string_view> kind_named_loosely(const std::string& loose) {
        // Relies on the kinds being numbered from 0 without gaps up to kDiagnosticKindCount, since
        // each number is cast straight to the enum.
        for (std::size_t i = 0; i < tolm_core::graph::kDiagnosticKindCount; ++i) {
            const auto name = tolm_core::graph::to_string(static_cast<tolm_core::graph::DiagnosticKind>(i));
            if (loose_name(name) == loose) return name;
        }
        return std::nullopt;
    }

    void note_unknown_kind(const std::string& map_path, const std::string& name) {
        std::string entry = key_path(map_path, name);
        if (const auto kind = kind_named_loosely(loose_name(name))) {
            entry += " (did you mean " + std::string(*kind) + "?)";
        }
        note_unknown(std::move(entry));
    }

    void note_unknown(std::string entry) {
        // A key can be noted more than once, for example when an unknown key is repeated. Each
        // distinct entry is kept once, in order of first appearance.
        if (std::find(unknown_keys_.begin(), unknown_keys_.end(), entry) == unknown_keys_.end()) {
            unknown_keys_.push_back(std::move(entry));
        }
    }

    // An element past the last field of a record written as a list.
    std::string too_many() const {
        return (value_path_.empty() ? json_fault::author_position(text_, cursor_.start() + 1) : value_path_) +
               ": there is one value more than the settings it stands for.";
    }

    // A severity not written as one of the five names; one written in
    // other letter case is told how this file spells it.
    std::string severity_problem(const std::string& name) const {
        std::string out = type_problem(value_path_, quoted_for_author(name), Slot::Severity);
        for (std::string_view known : {"Error", "Warning", "Info", "Hint", "Off"}) {
            if (text::equals_ignore_ascii_case(name, known)) {
                // type_problem ends with a full stop; it is removed here so that the bracketed
                // hint stands inside the sentence. At most one of the five names can match, so
                // this happens once at most.
                out.pop_back();
                out += " (this file spells them with a capital letter).";
            }
        }
        return out;
    }

    // "{path}: {found} is not {what the slot holds}; write ...".
    static std::string type_problem(const std::string& path, const std::string& found, Slot slot) {
        // For a max_files of "many" this gives: max_files: "many" is not a count; write a whole
        // number of 0 or more, such as 5000, or null. An empty path leaves out the prefix.
        const SlotWords words = slot_words(slot);
        std::string out = path.empty() ? std::string() : path + ": ";
        out += found + " is not " + std::string(words.noun) + std::string(words.hint);
        return out + ".";
    }

    static std::string unknown_variant(std::string_view name) {
        return "unknown variant `" + cut_short(name, kShownCharacters) +
               "`, expected one of `Error`, `Warning`, `Info`, `Hint`, `Off`";
    }

    bool fail(std::string description, std::size_t consumed, std::string problem) {
        // The first error wins; later calls change nothing. The result is false in each case, so
        // that handlers can return it directly and stop the parse.
        if (!error_) {
            error_ = std::move(description) + position_text(text_, consumed);
            problem_ = std::move(problem);
        }
        return false;
    }

    // The settings are one object, read by name: any other value at the
    // top (a list too, whose values would be read by position) is refused.
    bool fail_not_object(const std::string& unexpected, const std::string& found, std::size_t consumed) {
        return fail("invalid type: " + unexpected + ", expected " + std::string(expected_text(Slot::TolmConfig)),
                    consumed,
                    "the file holds " + found + ", and it must hold one JSON object of settings, such as "
                    "{\"format\": \"SugarCube\"}.");
    }

    // `found` is how the author wrote the value: a literal, "an object" or "a list".
    bool fail_type(const std::string& unexpected, const std::string& found, Slot slot, std::size_t consumed) {
        return fail("invalid type: " + unexpected + ", expected " + std::string(expected_text(slot)), consumed,
                    type_problem(value_path_, found, slot));
    }

    // Finds slot and address of the next value in a record. The object form uses the field that
    // record_key chose; the array form takes fields in table order and moves on by one per call. A
    // build written as ["dist", null, ["-v"]] therefore fills output_dir, source_dir and flags,
    // and a shorter array leaves the remaining fields untouched.
    template <typename Record, std::size_t N>
    static std::pair<Slot, void*> field_of(Frame& f, const std::array<FieldDef, N>& fields, bool array_form) {
        std::size_t i;
        if (array_form) {
            if (f.index >= N) return {Slot::Trailing, nullptr};
            i = f.index++;
        } else {
            if (f.field < 0) return {Slot::Skip, nullptr};
            i = static_cast<std::size_t>(f.field);
        }
        // Record must be the very type whose address was stored in f.target, because a void* can
        // only be cast back to the type it came from.
        return {fields[i].slot, field_target(*static_cast<Record*>(f.target), i)};
    }

    // The path of the value that is about to be read, as the author is told.
    template <std::size_t N>
    static std::string field_path(const Frame& f, const std::array<FieldDef, N>& fields, bool array_form) {
        if (!array_form) return key_path(f.path, f.key);
        // Reads f.index before field_of raises it, so the path names the value about to be read.
        // Past the last field there is no name left and the position is shown instead, such as
        // build[3].
        return f.index < N ? key_path(f.path, fields[f.index].name) : index_path(f.path, f.index);
    }
    std::string value_path() const {
        if (stack_.empty()) return "";
        const Frame& f = stack_.back();
        switch (f.kind) {
            case FrameKind::TolmObject: return field_path(f, kTolmFields, false);
            case FrameKind::BuildObject: return field_path(f, kBuildFields, false);
            case FrameKind::BuildArray: return field_path(f, kBuildFields, true);
            case FrameKind::UserDefObject: return field_path(f, kUserDefFields, false);
            case FrameKind::UserDefArray: return field_path(f, kUserDefFields, true);
            case FrameKind::StringList:
                // The list has not grown yet at this point, so its size is the index of the coming
                // element.
                return index_path(f.path, static_cast<const std::vector<std::string>*>(f.target)->size());
            case FrameKind::UserDefList:
                return index_path(f.path, static_cast<const std::vector<UserSpecialPassageDef>*>(f.target)->size());
            case FrameKind::SeverityMap: return key_path(f.path, f.key);
            case FrameKind::SeverityObject: return f.path;
            case FrameKind::Skip: break;
        }
        return "";
    }

    // The slot of the value that is about to be read, with where it goes;
    // `value_path_` becomes its path.
    std::pair<Slot, void*> next_slot() {
        // Must come first: the code below appends to lists and raises the array index, after which
        // the path would name the following element. For the same reason next_slot may be called
        // only once per value.
        value_path_ = value_path();
        if (stack_.empty()) return {finished_ ? Slot::Trailing : Slot::TolmConfig, &out_};
        Frame& f = stack_.back();
        switch (f.kind) {
            case FrameKind::TolmObject: return field_of<TolmConfig>(f, kTolmFields, false);
            case FrameKind::BuildObject:
            case FrameKind::BuildArray: {
                auto* build = static_cast<BuildConfig*>(f.target);
                const auto slot = field_of<BuildConfig>(f, kBuildFields, f.kind == FrameKind::BuildArray);
                // Marks that the file itself sets output_dir, which the value alone could not tell
                // from a default. It is set before the value's type is checked, which does no harm
                // because a wrong type refuses the whole file.
                if (slot.second == &build->output_dir) build->output_dir_written = true;
                return slot;
            }
            case FrameKind::UserDefObject: return field_of<UserSpecialPassageDef>(f, kUserDefFields, false);
            case FrameKind::UserDefArray: return field_of<UserSpecialPassageDef>(f, kUserDefFields, true);
            case FrameKind::StringList: {
                auto* list = static_cast<std::vector<std::string>*>(f.target);
                // The element is created empty first and filled by the caller. If its value is
                // then refused, the half-made element goes with the rest of the config.
                list->emplace_back();
                return {Slot::String, &list->back()};
            }
            case FrameKind::UserDefList: {
                auto* list = static_cast<std::vector<UserSpecialPassageDef>*>(f.target);
                list->emplace_back();
                return {Slot::UserDef, &list->back()};
            }
            case FrameKind::SeverityMap:
                if (f.field < 0) return {Slot::Skip, nullptr};
                // Hands out the map's frame rather than an address in the map: the entry is not
                // created until the severity is known, and the caller needs both the map and the
                // current key. The pointer leads into stack_ and is valid only until the next
                // push.
                return {Slot::Severity, &f};
            case FrameKind::SeverityObject: return {Slot::Unit, nullptr};
            case FrameKind::Skip: return {Slot::Skip, nullptr};
        }
        return {Slot::Skip, nullptr};
    }

    // Stores one scalar, or refuses it. In the switch, a break means the type does not fit and
    // leads to the common type error at the end; a fault with a wording of its own returns at
    // once.
    bool scalar(Scalar v) {
        cursor_.advance();
        // Comes after the advance, since skipped tokens must move the cursor too, and before
        // next_slot, as nothing inside an ignored value has a path or a destination.
        if (!stack_.empty() && stack_.back().kind == FrameKind::Skip) return true;
        v.written = text_.substr(cursor_.start(), cursor_.end() - cursor_.start());
        auto [slot, target] = next_slot();
        using K = Scalar::Kind;
        switch (slot) {
            case Slot::Skip: return true;
            case Slot::Trailing: return fail("trailing characters", cursor_.start() + 1, too_many());
            case Slot::OptString:
                if (v.kind == K::Null) {
                    static_cast<std::optional<std::string>*>(target)->reset();
                    return true;
                }
                if (v.kind != K::String) break;
                *static_cast<std::optional<std::string>*>(target) = std::move(v.s);
                return true;
            case Slot::String:
                if (v.kind != K::String) break;
                *static_cast<std::string*>(target) = std::move(v.s);
                return true;
            case Slot::Bool:
                if (v.kind != K::Bool) break;
                *static_cast<bool*>(target) = v.b;
                return true;
            case Slot::OptUsize:
                if (v.kind == K::Null) {
                    static_cast<std::optional<std::size_t>*>(target)->reset();
                    return true;
                }
                if (const auto count = v.count()) {
                    *static_cast<std::optional<std::size_t>*>(target) = *count;
                    return true;
                }
                // A negative integer has the right type but an impossible value, so the error says
                // "invalid value". A fraction such as 1.5 or a string breaks out and is reported
                // as a wrong type.
                if (v.kind == K::Signed) {
                    return fail("invalid value: " + v.describe() + ", expected usize", cursor_.end(),
                                type_problem(value_path_, v.literal(), slot));
                }
                break;
            case Slot::Severity: {
                if (v.kind != K::String) break;
                const auto severity = diagnostic_severity_from_name(v.s);
                if (!severity) return fail(unknown_variant(v.s), cursor_.end(), severity_problem(v.s));
                Frame& map_frame = *static_cast<Frame*>(target);
                auto& map = *static_cast<std::map<std::string, DiagnosticSeverity>*>(map_frame.target);
                map[map_frame.key] = *severity;
                return true;
            }
            case Slot::Unit:
                if (v.kind != K::Null) break;
                return true;
            case Slot::TolmConfig: return fail_not_object(v.describe(), v.literal(), cursor_.end());
            default: break;
        }
        // A severity written as an object ({"Hint": null}) is at fault as a whole.
        return fail_type(v.describe(), slot == Slot::Unit ? "an object" : v.literal(), slot, cursor_.end());
    }

    // Opens an object or array by pushing a frame for it, after checking that the slot takes that
    // shape. Slots that hold scalars end in the default branch and are refused.
    bool start_container(bool object) {
        cursor_.advance();
        // The value of a key that no setting reads is passed over however
        // deep it nests: only its depth is counted, and the reader follows
        // the nesting without recursion. Every setting is refused before it
        // nests four deep.
        if (!stack_.empty() && stack_.back().kind == FrameKind::Skip) {
            ++stack_.back().skip_depth;
            return true;
        }
        auto [slot, target] = next_slot();
        Frame f;
        f.target = target;
        f.path = value_path_;
        const std::string found = object ? "an object" : "a list";
        switch (slot) {
            // The depth starts at 1 for this container itself. For an ignored value [1, {"y": []}]
            // it runs 1, 2, 3 and back to 0 at the last bracket, when the frame is popped.
            case Slot::Skip: f.kind = FrameKind::Skip; f.skip_depth = 1; break;
            case Slot::Trailing: return fail("trailing characters", cursor_.start() + 1, too_many());
            case Slot::TolmConfig:
                if (!object) return fail_not_object("sequence", found, cursor_.start() + 1);
                f.kind = FrameKind::TolmObject;
                break;
            case Slot::BuildConfig: f.kind = object ? FrameKind::BuildObject : FrameKind::BuildArray; break;
            case Slot::UserDef: f.kind = object ? FrameKind::UserDefObject : FrameKind::UserDefArray; break;
            case Slot::StringList:
                if (object) return fail_type("map", found, slot, cursor_.start());
                f.kind = FrameKind::StringList;
                break;
            case Slot::UserDefList:
                if (object) return fail_type("map", found, slot, cursor_.start());
                f.kind = FrameKind::UserDefList;
                break;
            case Slot::SeverityMap:
                if (!object) return fail_type("sequence", found, slot, cursor_.start());
                f.kind = FrameKind::SeverityMap;
                break;
            case Slot::Severity: {
                if (!object) return fail_type("sequence", found, slot, cursor_.start());
                Frame& map_frame = *static_cast<Frame*>(target);
                f.kind = FrameKind::SeverityObject;
                // The map and key are copied into the new frame because the push below may move
                // the stack, and map_frame with it.
                f.target = map_frame.target;
                f.key = map_frame.key;
                break;
            }
            default: return fail_type(object ? "map" : "sequence", found, slot, cursor_.start());
        }
        stack_.push_back(std::move(f));
        return true;
    }

    bool end_container() {
        cursor_.advance();
        if (stack_.empty()) return true;
        // The brackets need not be compared here: the JSON reader has already matched them, so the
        // end belongs to the top frame.
        Frame& f = stack_.back();
        // The depth is lowered only for Skip frames, thanks to the short circuit. Above zero, an
        // inner container of the ignored value has closed and the frame stays.
        if (f.kind == FrameKind::Skip && --f.skip_depth > 0) return true;
        // The entry is stored only now, when the object is known to hold one valid name with a
        // null value. {"Hint": null} thus leaves the same result in the map as the plain string
        // "Hint".
        if (f.kind == FrameKind::SeverityObject) {
            if (!f.variant) {
                return fail("invalid type: map, expected variant identifier", cursor_.end(),
                            type_problem(f.path, "an object", Slot::Severity));
            }
            (*static_cast<std::map<std::string, DiagnosticSeverity>*>(f.target))[f.key] = *f.variant;
        }
        stack_.pop_back();
        if (stack_.empty()) finished_ = true;
        return true;
    }

    std::string_view text_;
    TokenCursor cursor_;
    TolmConfig& out_;
    // Innermost container last. A push may move the frames, so no reference or pointer to one may
    // be used across it.
    std::vector<Frame> stack_;
    // Set when the outermost container closes; from then on next_slot treats a further value as
    // trailing.
    bool finished_ = false;
    std::optional<std::string> error_;
    std::string problem_;
    // Path of the value most recently passed to next_slot, kept for the error texts. It is empty
    // at the top level.
    std::string value_path_;
    std::vector<std::string> unknown_keys_;
};

}  // namespace

// Gives other code the same quoting and shortening that the messages here use.
std::string quoted_setting(std::string_view value) { return quoted_for_author(value); }

// For callers that need only the config or the error; the text for the author and the list of
// unknown keys are dropped.
Result<TolmConfig> parse_tolm_config(std::string_view json_text) { return read_tolm_config(json_text).config; }

TolmConfigReading read_tolm_config(std::string_view json_text) {
    static constexpr std::string_view kPrefix = "Failed to parse tolm.json: ";
    // Builds the refused result: the prefixed error in place of a config, the author's text, and
    // no unknown keys, even if some were noted before the fault. Both texts go through
    // sanitize_utf8 as they can quote pieces of the file.
    const auto refused = [](std::string error, std::string problem) {
        return TolmConfigReading{make_error(text::sanitize_utf8(std::string(kPrefix) + error)),
                                 text::sanitize_utf8(problem), {}};
    };
    // A byte-order mark is not JSON white space (the reader would skip it).
    if (text::starts_with(json_text, "\xEF\xBB\xBF")) {
        // This check has to stand before the parse, because the reader would step over the mark
        // without a word.
        return refused("expected value" + position_text(json_text, 1),
                       "line 1, column 1: the file begins with a byte order mark, which JSON does not take.");
    }
    TolmConfig config;
    ConfigReader reader(json_text, config);
    bool ok = false;
    try {
        // The strict flag makes the reader refuse anything but white space after the closing
        // brace, and comments are syntax errors.
        ok = nlohmann::json::sax_parse(json_text, &reader, nlohmann::json::input_format_t::json,
                                       /*strict=*/true, /*ignore_comments=*/false);
    } catch (const nlohmann::json::exception& ex) {
        // Syntax errors normally arrive through parse_error. If one was recorded before the
        // exception, it is kept and reported further down.
        if (!reader.error()) {
            const std::string description = json_fault::shortened_description(ex.what());
            return refused(description, json_fault::syntax_problem(json_text, json_text.size(), description));
        }
    }
    // The reader takes a NUL byte between tokens for the end of the text, so
    // that what follows one would go unread; in JSON it is no white space.
    // A NUL inside a string, or one that cuts a token short, is the reader's
    // own error, which stands unless it is the end of input the NUL made.
    if (const std::size_t nul = json_text.find('\0'); nul != std::string_view::npos) {
        // For a text of {} followed by a NUL and more, the reader reports success, so there is no
        // error and the NUL is reported here. If the NUL falls where a value was due, the reader
        // reports an unexpected end of input, which this replaces. An earlier fault, such as a
        // wrong type, keeps its own message.
        const bool cut_short_by_nul =
            !reader.error() || reader.error()->find("unexpected end of input") != std::string::npos;
        if (cut_short_by_nul) {
            const std::string description = std::string("syntax error while parsing value - unexpected NUL character") +
                                            (reader.error() ? "" : "; expected end of input");
            return refused(description + position_text(json_text, nul + 1),
                           json_fault::syntax_problem(json_text, nul + 1, description));
        }
    }
    if (reader.error()) {
        // A file saved empty is no JSON either; the author is told what to write.
        const bool blank = std::all_of(json_text.begin(), json_text.end(), json_fault::is_json_space);
        return refused(*reader.error(), blank ? "the file is empty; write {} for the default settings." : reader.problem());
    }
    // A fallback for a parse that failed with nothing recorded; the handlers above record an error
    // whenever they return false.
    if (!ok) {
        return refused("unexpected end of input" + position_text(json_text, json_text.size()),
                       json_fault::author_position(json_text, json_text.size() + 1) +
                           ": the text ends before its JSON does.");
    }
    // Success: the author's text is empty, and the unknown keys go along for the caller to report.
    return TolmConfigReading{std::move(config), {}, std::move(reader.unknown_keys())};
}

}  // namespace tolm_core::workspace
