#include "core/workspace/config.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/text.hpp"

namespace tolm_core::workspace {

std::string_view to_string(DiagnosticSeverity severity) {
    switch (severity) {
        case DiagnosticSeverity::Error: return "Error";
        case DiagnosticSeverity::Warning: return "Warning";
        case DiagnosticSeverity::Info: return "Info";
        case DiagnosticSeverity::Hint: return "Hint";
        case DiagnosticSeverity::Off: return "Off";
    }
    return "Error";
}

std::optional<DiagnosticSeverity> diagnostic_severity_from_name(std::string_view name) {
    static constexpr std::array<DiagnosticSeverity, 5> all = {
        DiagnosticSeverity::Error, DiagnosticSeverity::Warning, DiagnosticSeverity::Info,
        DiagnosticSeverity::Hint, DiagnosticSeverity::Off};
    for (DiagnosticSeverity s : all) {
        if (to_string(s) == name) return s;
    }
    return std::nullopt;
}

namespace {

// Deeper nesting than this is refused rather than followed.
constexpr std::size_t kMaxDepth = 128;

// A string as the messages show it: in double quotes, with quotes,
// backslashes and control characters escaped.
std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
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

// Shortest round-trip decimal form without exponent, always with a point.
std::string float_text(double v) {
    char buf[512];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string out = res.ec == std::errc() ? std::string(buf, res.ptr) : std::to_string(v);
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

struct FieldDef {
    std::string_view name;
    Slot slot;
};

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
    enum class Kind { Null, Bool, Unsigned, Signed, Float, String } kind = Kind::Null;
    bool b = false;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
    std::string s;

    std::string describe() const {
        switch (kind) {
            case Kind::Null: return "null";
            case Kind::Bool: return b ? "boolean `true`" : "boolean `false`";
            case Kind::Unsigned: return "integer `" + std::to_string(u) + "`";
            case Kind::Signed: return "integer `" + std::to_string(i) + "`";
            case Kind::Float: return "floating point `" + float_text(f) + "`";
            case Kind::String: return "string " + debug_quoted(s);
        }
        return "null";
    }
};

enum class FrameKind {
    TolmObject,
    TolmArray,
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

struct Frame {
    FrameKind kind = FrameKind::Skip;
    void* target = nullptr;
    std::size_t index = 0;     // array forms: the next field
    int field = -1;            // object forms: the field of the current key, -1 for unknown
    unsigned seen = 0;         // object forms: fields already read
    std::string key;           // severity map: current key; severity object: its key in the map
    std::optional<DiagnosticSeverity> variant;
    std::size_t skip_depth = 0;
};

// Finds where each token the reader reports ends, so that errors can name a
// line and column. The reader has validated every token before reporting it.
class TokenCursor {
public:
    explicit TokenCursor(std::string_view text) : text_(text) {}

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
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ':' || c == ',';
    }
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t start_ = 0;
};

// Line (1-based) and column (bytes of the line consumed) after `consumed` bytes.
std::string position_text(std::string_view text, std::size_t consumed) {
    consumed = std::min(consumed, text.size());
    const std::string_view before = text.substr(0, consumed);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t nl = before.rfind('\n');
    const std::size_t column = nl == std::string_view::npos ? consumed : consumed - nl - 1;
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

class ConfigReader {
public:
    ConfigReader(std::string_view text, TolmConfig& out) : text_(text), cursor_(text), out_(out) {}

    const std::optional<std::string>& error() const { return error_; }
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
    bool number_float(double v, const std::string&) {
        Scalar s;
        s.kind = Scalar::Kind::Float;
        s.f = v;
        return scalar(std::move(s));
    }
    bool string(std::string& v) {
        Scalar s;
        s.kind = Scalar::Kind::String;
        s.s = std::move(v);
        return scalar(std::move(s));
    }
    bool binary(nlohmann::json::binary_t&) {
        cursor_.advance();
        return fail("unexpected binary value", cursor_.end());
    }
    bool start_object(std::size_t) { return start_container(true); }
    bool start_array(std::size_t) { return start_container(false); }
    bool end_object() { return end_container(); }
    bool end_array() { return end_container(); }

    bool key(std::string& name) {
        cursor_.advance();
        if (stack_.empty()) return true;
        Frame& f = stack_.back();
        switch (f.kind) {
            case FrameKind::TolmObject: return record_key(f, kTolmFields, name);
            case FrameKind::BuildObject: return record_key(f, kBuildFields, name);
            case FrameKind::UserDefObject: return record_key(f, kUserDefFields, name);
            case FrameKind::SeverityMap: f.key = std::move(name); return true;
            case FrameKind::SeverityObject:
                if (f.variant) return fail("invalid type: map, expected variant identifier", cursor_.end());
                f.variant = diagnostic_severity_from_name(name);
                if (!f.variant) return fail(unknown_variant(name), cursor_.end());
                return true;
            default: return true;
        }
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        // The reader's message reads "[json.exception...] parse error at line
        // L, column C: description"; keep the description, give our position.
        std::string_view what = ex.what();
        const std::size_t col = what.find("column ");
        const std::size_t colon = col == std::string_view::npos ? what.npos : what.find(": ", col);
        if (colon != std::string_view::npos) {
            what.remove_prefix(colon + 2);
        } else if (const std::size_t bracket = what.find("] "); bracket != std::string_view::npos) {
            what.remove_prefix(bracket + 2);
        }
        return fail(std::string(what), position);
    }

private:
    template <std::size_t N>
    bool record_key(Frame& f, const std::array<FieldDef, N>& fields, const std::string& name) {
        f.field = -1;
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].name != name) continue;
            if (f.seen & (1u << i)) return fail("duplicate field `" + name + "`", cursor_.end());
            f.seen |= 1u << i;
            f.field = static_cast<int>(i);
            break;
        }
        return true;
    }

    static std::string unknown_variant(std::string_view name) {
        return "unknown variant `" + std::string(name) +
               "`, expected one of `Error`, `Warning`, `Info`, `Hint`, `Off`";
    }

    bool fail(std::string description, std::size_t consumed) {
        if (!error_) error_ = std::move(description) + position_text(text_, consumed);
        return false;
    }

    bool fail_type(const std::string& unexpected, Slot slot, std::size_t consumed) {
        return fail("invalid type: " + unexpected + ", expected " + std::string(expected_text(slot)), consumed);
    }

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
        return {fields[i].slot, field_target(*static_cast<Record*>(f.target), i)};
    }

    // The slot of the value that is about to be read, with where it goes.
    std::pair<Slot, void*> next_slot() {
        if (stack_.empty()) return {finished_ ? Slot::Trailing : Slot::TolmConfig, &out_};
        Frame& f = stack_.back();
        switch (f.kind) {
            case FrameKind::TolmObject: return field_of<TolmConfig>(f, kTolmFields, false);
            case FrameKind::TolmArray: return field_of<TolmConfig>(f, kTolmFields, true);
            case FrameKind::BuildObject: return field_of<BuildConfig>(f, kBuildFields, false);
            case FrameKind::BuildArray: return field_of<BuildConfig>(f, kBuildFields, true);
            case FrameKind::UserDefObject: return field_of<UserSpecialPassageDef>(f, kUserDefFields, false);
            case FrameKind::UserDefArray: return field_of<UserSpecialPassageDef>(f, kUserDefFields, true);
            case FrameKind::StringList: {
                auto* list = static_cast<std::vector<std::string>*>(f.target);
                list->emplace_back();
                return {Slot::String, &list->back()};
            }
            case FrameKind::UserDefList: {
                auto* list = static_cast<std::vector<UserSpecialPassageDef>*>(f.target);
                list->emplace_back();
                return {Slot::UserDef, &list->back()};
            }
            case FrameKind::SeverityMap: return {Slot::Severity, &f};
            case FrameKind::SeverityObject: return {Slot::Unit, nullptr};
            case FrameKind::Skip: return {Slot::Skip, nullptr};
        }
        return {Slot::Skip, nullptr};
    }

    bool scalar(Scalar v) {
        cursor_.advance();
        if (!stack_.empty() && stack_.back().kind == FrameKind::Skip) return true;
        auto [slot, target] = next_slot();
        using K = Scalar::Kind;
        switch (slot) {
            case Slot::Skip: return true;
            case Slot::Trailing: return fail("trailing characters", cursor_.start() + 1);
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
                if (v.kind == K::Signed) {
                    return fail("invalid value: " + v.describe() + ", expected usize", cursor_.end());
                }
                if (v.kind != K::Unsigned) break;
                *static_cast<std::optional<std::size_t>*>(target) = static_cast<std::size_t>(v.u);
                return true;
            case Slot::Severity: {
                if (v.kind != K::String) break;
                const auto severity = diagnostic_severity_from_name(v.s);
                if (!severity) return fail(unknown_variant(v.s), cursor_.end());
                Frame& map_frame = *static_cast<Frame*>(target);
                auto& map = *static_cast<std::map<std::string, DiagnosticSeverity>*>(map_frame.target);
                map[map_frame.key] = *severity;  // a later member wins
                return true;
            }
            case Slot::Unit:
                if (v.kind != K::Null) break;
                return true;
            default: break;
        }
        return fail_type(v.describe(), slot, cursor_.end());
    }

    bool start_container(bool object) {
        cursor_.advance();
        if (++depth_ > kMaxDepth) return fail("recursion limit exceeded", cursor_.end());
        if (!stack_.empty() && stack_.back().kind == FrameKind::Skip) {
            ++stack_.back().skip_depth;
            return true;
        }
        auto [slot, target] = next_slot();
        Frame f;
        f.target = target;
        switch (slot) {
            case Slot::Skip: f.kind = FrameKind::Skip; f.skip_depth = 1; break;
            case Slot::Trailing: return fail("trailing characters", cursor_.start() + 1);
            case Slot::TolmConfig: f.kind = object ? FrameKind::TolmObject : FrameKind::TolmArray; break;
            case Slot::BuildConfig: f.kind = object ? FrameKind::BuildObject : FrameKind::BuildArray; break;
            case Slot::UserDef: f.kind = object ? FrameKind::UserDefObject : FrameKind::UserDefArray; break;
            case Slot::StringList:
                if (object) return fail_type("map", slot, cursor_.start());
                f.kind = FrameKind::StringList;
                break;
            case Slot::UserDefList:
                if (object) return fail_type("map", slot, cursor_.start());
                f.kind = FrameKind::UserDefList;
                break;
            case Slot::SeverityMap:
                if (!object) return fail_type("sequence", slot, cursor_.start());
                f.kind = FrameKind::SeverityMap;
                break;
            case Slot::Severity: {
                if (!object) return fail_type("sequence", slot, cursor_.start());
                Frame& map_frame = *static_cast<Frame*>(target);
                f.kind = FrameKind::SeverityObject;
                f.target = map_frame.target;
                f.key = map_frame.key;
                break;
            }
            default: return fail_type(object ? "map" : "sequence", slot, cursor_.start());
        }
        stack_.push_back(std::move(f));
        return true;
    }

    bool end_container() {
        cursor_.advance();
        --depth_;
        if (stack_.empty()) return true;
        Frame& f = stack_.back();
        if (f.kind == FrameKind::Skip && --f.skip_depth > 0) return true;
        if (f.kind == FrameKind::SeverityObject) {
            if (!f.variant) return fail("invalid type: map, expected variant identifier", cursor_.end());
            (*static_cast<std::map<std::string, DiagnosticSeverity>*>(f.target))[f.key] = *f.variant;
        }
        stack_.pop_back();
        if (stack_.empty()) finished_ = true;
        return true;
    }

    std::string_view text_;
    TokenCursor cursor_;
    TolmConfig& out_;
    std::vector<Frame> stack_;
    std::size_t depth_ = 0;
    bool finished_ = false;
    std::optional<std::string> error_;
};

}  // namespace

Result<TolmConfig> parse_tolm_config(std::string_view json_text) {
    static constexpr std::string_view kPrefix = "Failed to parse tolm.json: ";
    // A byte-order mark is not JSON white space (the reader would skip it).
    if (text::starts_with(json_text, "\xEF\xBB\xBF")) {
        return make_error(std::string(kPrefix) + "expected value" + position_text(json_text, 1));
    }
    TolmConfig config;
    ConfigReader reader(json_text, config);
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(json_text, &reader, nlohmann::json::input_format_t::json,
                                       /*strict=*/true, /*ignore_comments=*/false);
    } catch (const nlohmann::json::exception& ex) {
        if (!reader.error()) return make_error(text::sanitize_utf8(std::string(kPrefix) + ex.what()));
    }
    if (reader.error()) return make_error(text::sanitize_utf8(std::string(kPrefix) + *reader.error()));
    if (!ok) return make_error(std::string(kPrefix) + "unexpected end of input" + position_text(json_text, json_text.size()));
    return config;
}

}  // namespace tolm_core::workspace
