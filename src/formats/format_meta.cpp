/*
 * Turns the format.js of each installed story format into a catalogue entry without running any
 * JavaScript. The directory scan reads each candidate file whole, checks that it is UTF-8 and
 * hands the text to the parser step, which walks the top-level statements of the syntax tree for
 * an object literal and copies its known string properties. Only literal strings are taken, and
 * their escapes are decoded here. A file that fails any step is skipped, so one bad format does
 * not hide the others.
 */
#include "formats/format_meta.hpp"

#include "core/module_logger.hpp"
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <array>
#include <memory>
#include <optional>
#include <system_error>

#include "core/js/parser.hpp"
#include "core/text.hpp"

namespace tolm_formats::format_meta {
namespace {

using tolm_core::js::JsNode;
using tolm_core::js::JsProgram;

std::shared_ptr<spdlog::logger> logger() { return tolm_core::module_logger(std::string(kLogTarget)); }

// Gives 0 to 15 for a hex digit of either case, and -1 for any other character, which parse_hex
// takes as a failure.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the digits from left to right, so "4F" gives 4 * 16 + 15 = 79. One bad digit rejects the
// whole text.
std::optional<uint32_t> parse_hex(std::string_view digits) {
    // Eight digits fill 32 bits exactly (FFFFFFFF); a ninth would overflow the value.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        int v = hex_value(c);
        if (v < 0) return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(v);
    }
    return value;
}

// Decodes the escape sequences of a string or template literal body.
std::string decode_escapes(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    // JavaScript escapes name UTF-16 units, so a character above U+FFFF may arrive as two escapes.
    // The first half is held here because UTF-8 cannot encode it alone.
    std::optional<uint32_t> pending_high;  // a high surrogate waiting for its pair
    // Must run before anything else is appended, so that an unpaired high surrogate becomes U+FFFD
    // in its own place. It does nothing when no half is waiting.
    auto flush_high = [&] {
        if (pending_high) tolm_core::text::append_utf8(out, U'\uFFFD');
        pending_high.reset();
    };
    auto emit_unit = [&](uint32_t unit) {
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            flush_high();
            pending_high = unit;
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (pending_high) {
                uint32_t cp = 0x10000 + ((*pending_high - 0xD800) << 10) + (unit - 0xDC00);
                pending_high.reset();
                tolm_core::text::append_utf8(out, static_cast<char32_t>(cp));
            } else {
                tolm_core::text::append_utf8(out, U'\uFFFD');
            }
            return;
        }
        flush_high();
        tolm_core::text::append_utf8(out, unit > 0x10FFFF ? U'\uFFFD' : static_cast<char32_t>(unit));
    };

    std::size_t i = 0;
    while (i < body.size()) {
        // Copies the run up to the next backslash in one piece, then handles a single escape per
        // round.
        const std::size_t backslash = body.find('\\', i);
        const std::size_t plain_end = backslash == std::string_view::npos ? body.size() : backslash;
        if (plain_end > i) {
            flush_high();
            out.append(body.substr(i, plain_end - i));
        }
        if (backslash == std::string_view::npos) break;
        i = backslash + 1;
        // A lone backslash at the very end has nothing to escape and is dropped.
        if (i >= body.size()) break;
        const char c = body[i++];
        switch (c) {
            case 'n': flush_high(); out += '\n'; break;
            case 't': flush_high(); out += '\t'; break;
            case 'r': flush_high(); out += '\r'; break;
            case 'b': flush_high(); out += '\b'; break;
            case 'f': flush_high(); out += '\f'; break;
            case 'v': flush_high(); out += '\v'; break;
            case '0': flush_high(); out += '\0'; break;
            // A continued line adds no text, so a waiting high surrogate is not flushed and can
            // still pair with an escape on the next line. CR LF counts as one line break.
            case '\r':  // line continuation
                if (i < body.size() && body[i] == '\n') ++i;
                break;
            case '\n': break;
            case 'x': {
                // Needs exactly two hex digits. Otherwise only the "x" is written and i stays put,
                // so the characters after it are copied as plain text.
                auto v = i + 2 <= body.size() ? parse_hex(body.substr(i, 2)) : std::nullopt;
                if (v) {
                    emit_unit(*v);
                    i += 2;
                } else {
                    flush_high();
                    out += 'x';
                }
                break;
            }
            case 'u': {
                std::optional<uint32_t> v;
                // The braced form takes one to eight digits, the plain form exactly four. i moves
                // on only when the digits are valid; otherwise "u" is written and the rest is read
                // as ordinary text.
                if (i < body.size() && body[i] == '{') {
                    std::size_t close = body.find('}', i);
                    if (close != std::string_view::npos) {
                        v = parse_hex(body.substr(i + 1, close - i - 1));
                        if (v) i = close + 1;
                    }
                } else if (i + 4 <= body.size()) {
                    v = parse_hex(body.substr(i, 4));
                    if (v) i += 4;
                }
                if (v) {
                    emit_unit(*v);
                } else {
                    flush_high();
                    out += 'u';
                }
                break;
            }
            default:
                // Any other escaped character stands for itself (\" \' \\ \/ ...).
                flush_high();
                // For a multi-byte character this is only its lead byte; the next round copies the
                // remaining bytes as plain text, so the character stays whole.
                out += c;
                break;
        }
    }
    flush_high();
    return out;
}

// The text of a string literal, or of a template literal without
// substitutions; none for any other node.
std::optional<std::string> literal_text(const JsNode& node) {
    const std::string_view kind = node.kind();
    if (kind != "string" && kind != "template_string") return std::nullopt;
    if (node.has_error()) return std::nullopt;
    const std::string_view text = node.text();
    // Both delimiters must be there, or the size() - 2 below would wrap around.
    if (text.size() < 2) return std::nullopt;
    if (kind == "template_string") {
        for (const JsNode& child : node.named_children()) {
            // A substitution has a value only when the script runs, so the text cannot be known
            // here.
            if (child.kind() == "template_substitution") return std::nullopt;
        }
    }
    return decode_escapes(text.substr(1, text.size() - 2));
}

// Maps a property name, compared exactly and with case, to the member it fills. The pointer refers
// into `meta`; null means the property is not kept.
std::string* field_for_key(FormatMeta& meta, std::string_view key) {
    if (key == "name") return &meta.name;
    if (key == "version") return &meta.version;
    if (key == "description") return &meta.description;
    if (key == "author") return &meta.author;
    if (key == "image") return &meta.image;
    if (key == "url") return &meta.url;
    if (key == "license") return &meta.license;
    if (key == "source") return &meta.source;
    return nullptr;
}

// The object literal a top-level statement offers as metadata, or null.
JsNode metadata_object(const JsNode& statement) {
    if (statement.kind() != "expression_statement") return JsNode();
    const JsNode expression = statement.first_named_child_skipping_comments();
    // A brace at the very start of a statement opens a block in standard
    // JavaScript, so a bare object literal never counts there; the parser
    // only accepts one as part of its error recovery.
    if (expression.kind() == "object") {
        return expression.start_byte() > statement.start_byte() ? expression : JsNode();
    }
    if (expression.kind() == "parenthesized_expression") {
        const JsNode inner = expression.first_named_child_skipping_comments();
        return inner.kind() == "object" ? inner : JsNode();
    }
    // Installed formats register themselves with one call statement,
    // `window.storyFormat({...});`: the first argument is the metadata.
    if (expression.kind() == "call_expression") {
        // The name of the called function is not checked; only the first argument decides.
        const JsNode first = expression.field("arguments").first_named_child_skipping_comments();
        return first.kind() == "object" ? first : JsNode();
    }
    return JsNode();
}

// Copies the known properties of one object into `meta` and passes over the rest. Quoted and plain
// keys are equal here: "name" and name fill the same field.
void read_properties(const JsNode& object, FormatMeta& meta) {
    for (const JsNode& property : object.named_children()) {
        if (property.kind() != "pair") continue;  // spreads, methods, shorthands
        const JsNode key_node = property.field("key");
        std::optional<std::string> key;
        if (key_node.kind() == "string") {
            key = literal_text(key_node);
        } else if (key_node.kind() == "property_identifier") {
            key = std::string(key_node.text());
        }
        if (!key) continue;
        std::string* field = field_for_key(meta, *key);
        if (field == nullptr) continue;
        // A value that is not a plain literal leaves the field as it was. With duplicate keys the
        // last literal one wins, since each overwrites the one before.
        if (std::optional<std::string> value = literal_text(property.field("value"))) {
            *field = std::move(*value);
        }
    }
}

// Reads the whole file; answers an error text, empty on success.
std::string read_file(const std::filesystem::path& path, std::string& out) {
    // Owns the handle, so the file is closed on every return below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::system_category().message(errno);
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        out.append(buffer.data(), n);
        // A short read means end of file or an error, and ferror tells them apart. A file of
        // exactly 65536 bytes takes a second read that returns 0.
        if (n < buffer.size()) break;
    }
    // The fallback text matters: an empty answer would be taken as success.
    if (std::ferror(file.get())) return errno != 0 ? std::system_category().message(errno) : "read error";
    return {};
}

std::string path_text(const std::filesystem::path& path) {
    return tolm_core::text::sanitize_utf8(path.string());
}

}  // namespace

tolm_core::Result<FormatMeta> parse_format_js(std::string_view text) {
    const tolm_core::js::JsParseOutcome outcome = tolm_core::js::parse_js(text, tolm_core::js::kModeScript);
    // The result owns its strings, so nothing in it refers to the syntax tree once the callback
    // returns.
    std::optional<FormatMeta> found = outcome.with_program([](const JsProgram* program) -> std::optional<FormatMeta> {
        if (program == nullptr) return std::nullopt;
        FormatMeta meta;
        for (const JsNode& statement : program->root.named_children()) {
            const JsNode object = metadata_object(statement);
            if (!object) continue;
            read_properties(object, meta);
            // Stops the search as soon as both required fields are filled; an empty string counts
            // as missing.
            if (!meta.name.empty() && !meta.version.empty()) return meta;
        }
        return std::nullopt;
    });
    if (!found) return tolm_core::make_error(kNoHeaderError);
    return std::move(*found);
}

std::vector<InstalledFormat> scan_storyformats_dir(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::vector<InstalledFormat> formats;
    auto log = logger();

    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // An unreadable or absent directory gives an empty list and only a debug message, not an
    // exception.
    if (ec) {
        log->debug("storyformats dir {} could not be read: {}", path_text(dir), ec.message());
        return formats;
    }
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path entry = it->path();
        std::error_code entry_ec;
        if (!fs::is_directory(entry, entry_ec)) continue;
        const fs::path file = entry / "format.js";
        std::error_code file_ec;
        const fs::file_status status = fs::status(file, file_ec);
        // A subdirectory without format.js is passed over silently; failures from here on are
        // logged as warnings.
        if (file_ec || !fs::exists(status)) continue;

        std::string text;
        if (std::string error = read_file(file, text); !error.empty()) {
            log->warn("Failed to read format.js at {}: {}", path_text(file), error);
            continue;
        }
        if (!tolm_core::text::is_valid_utf8(text)) {
            log->warn("Failed to read format.js at {}: {}", path_text(file), "stream did not contain valid UTF-8");
            continue;
        }
        tolm_core::Result<FormatMeta> meta = parse_format_js(text);
        if (!meta) {
            log->warn("Failed to parse format.js at {}: {}", path_text(file), meta.error());
            continue;
        }
        // Has to come before the move below, which empties the strings it prints.
        log->debug("Discovered story format: {} v{} at {}", meta->name, meta->version, path_text(entry));
        InstalledFormat format;
        format.meta = std::move(meta.value());
        format.dir = path_text(entry);
        format.dir_name = entry.has_filename() ? tolm_core::text::sanitize_utf8(entry.filename().string()) : "";
        formats.push_back(std::move(format));
    }

    // Directory order is unspecified, hence the sort. Versions compare as text, not as numbers:
    // "10.0.0" comes before "2.0.0".
    std::stable_sort(formats.begin(), formats.end(), [](const InstalledFormat& a, const InstalledFormat& b) {
        if (a.meta.name != b.meta.name) return a.meta.name < b.meta.name;
        return a.meta.version < b.meta.version;
    });
    return formats;
}

}  // namespace tolm_formats::format_meta
