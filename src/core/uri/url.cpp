/*
 * Turns URL text into one normalised string, serialization_, plus offsets that mark its parts.
 * parse splits off the scheme, then the fragment and query, then the authority, and appends the
 * cleaned parts in output order while noting their offsets; the accessors cut views by these.
 * from_file_path escapes a path and sends it through parse, so both ways of making a Url end in
 * the same form. to_file_path goes back from a local file URL to a decoded path.
 */
#include "core/uri/url.hpp"

#include <vector>

#include "core/text.hpp"

namespace tolm_core::uri {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The caller has to check c with is_hex first; other characters give a meaningless number.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// For these schemes a backslash counts as a slash, the host is lower-cased and the path is
// hierarchical even without a leading slash.
bool is_special(std::string_view scheme) {
    return scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp";
}

const char kHex[] = "0123456789ABCDEF";

void encode_byte(std::string& out, unsigned char b) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
}

enum class EncodeSet { Fragment, Query, Path, PathSegment, Userinfo };

// Path leaves '%' alone, so text that is already escaped is not escaped twice. PathSegment is for
// raw names and escapes '%' and '/' too: the name "50%" becomes "50%25".
bool needs_encoding(unsigned char b, EncodeSet set) {
    if (b < 0x20 || b >= 0x7F) return true;
    switch (set) {
        case EncodeSet::Fragment:
            return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
        case EncodeSet::Query:
            return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
        case EncodeSet::Path:
            return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>' || b == '?' || b == '`' || b == '{' ||
                   b == '}';
        case EncodeSet::PathSegment:
            return needs_encoding(b, EncodeSet::Path) || b == '/' || b == '%';
        case EncodeSet::Userinfo:
            return needs_encoding(b, EncodeSet::Path) || b == '/' || b == ':' || b == ';' || b == '=' ||
                   b == '@' || b == '[' || b == '\\' || b == ']' || b == '^' || b == '|';
    }
    return false;
}

// Works byte by byte: U+00E9 is C3 A9 in UTF-8 and becomes "%C3%A9".
void append_encoded(std::string& out, std::string_view s, EncodeSet set) {
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (needs_encoding(b, set)) {
            encode_byte(out, b);
        } else {
            out.push_back(c);
        }
    }
}

bool is_single_dot(std::string_view seg) { return seg == "." || text::equals_ignore_ascii_case(seg, "%2e"); }
// An escaped dot counts as a dot, so "%2e%2E" climbs one level like "..".
bool is_double_dot(std::string_view seg) {
    return seg == ".." || text::equals_ignore_ascii_case(seg, ".%2e") ||
           text::equals_ignore_ascii_case(seg, "%2e.") || text::equals_ignore_ascii_case(seg, "%2e%2e");
}

// Splits a hierarchical path into segments, resolving "." and "..".
std::string normalise_path(std::string_view path, bool special) {
    std::vector<std::string> segments;
    std::size_t i = 0;
    if (!path.empty() && (path[0] == '/' || (special && path[0] == '\\'))) i = 1;
    // A dot segment at the end stands for a directory, so the result keeps a final slash:
    // "/a/b/.." gives "/a/".
    bool trailing_slash_needed = false;
    while (true) {
        std::size_t j = i;
        while (j < path.size() && path[j] != '/' && !(special && path[j] == '\\')) ++j;
        std::string_view seg = path.substr(i, j - i);
        const bool last = j >= path.size();
        if (is_double_dot(seg)) {
            // At the root there is nothing to remove and ".." is dropped: "/../a" gives "/a".
            if (!segments.empty()) segments.pop_back();
            trailing_slash_needed = last;
        } else if (is_single_dot(seg)) {
            trailing_slash_needed = last;
        } else {
            std::string encoded;
            append_encoded(encoded, seg, EncodeSet::Path);
            // Empty segments are kept too, so "/a//b" stays as it is and an empty path becomes
            // "/".
            segments.push_back(std::move(encoded));
            trailing_slash_needed = false;
        }
        if (last) break;
        i = j + 1;
    }
    std::string out;
    for (const auto& s : segments) {
        out.push_back('/');
        out += s;
    }
    if (trailing_slash_needed || out.empty()) out.push_back('/');
    return out;
}

}  // namespace

// Decodes once, from left to right: "%2541" gives "%41". A '%' without two hex digits after it is
// copied as it is. The result can hold bytes that are not valid UTF-8.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
            out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

Result<Url> Url::parse(std::string_view input) {
    // Leading and trailing C0 controls and spaces are not part of a URL.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    std::string cleaned;
    cleaned.reserve(input.size());
    // Tabs and line breaks are dropped wherever they stand, even inside the scheme or host.
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
    }
    std::string_view s = cleaned;

    if (s.empty() || !is_alpha(s[0])) return make_error("relative URL without a base");
    std::size_t colon = 1;
    while (colon < s.size() && (is_alpha(s[colon]) || is_digit(s[colon]) || s[colon] == '+' || s[colon] == '-' ||
                                s[colon] == '.')) {
        ++colon;
    }
    if (colon >= s.size() || s[colon] != ':') return make_error("relative URL without a base");

    Url url;
    const std::string scheme = text::ascii_lowercase(s.substr(0, colon));
    const bool special = is_special(scheme);
    std::string_view rest = s.substr(colon + 1);

    // Fragment and query come off the end first.
    std::optional<std::string_view> fragment;
    // '#' is looked for before '?', because a '?' after it belongs to the fragment: "x:a#b?c" has
    // no query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    std::optional<std::string_view> query;
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }

    std::string& out = url.serialization_;
    out = scheme;
    out.push_back(':');
    url.scheme_end_ = scheme.size();

    const auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
    if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
        rest.remove_prefix(2);
        std::size_t end = 0;
        while (end < rest.size() && !is_slash(rest[end])) ++end;
        std::string_view authority = rest.substr(0, end);
        rest = rest.substr(end);
        std::string_view userinfo;
        // The last '@' ends the user info; earlier ones are part of it and come out as "%40".
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            userinfo = authority.substr(0, at);
            authority = authority.substr(at + 1);
        }
        std::string_view host = authority;
        std::string_view port;
        if (!host.empty() && host[0] != '[') {
            if (auto pc = host.rfind(':'); pc != std::string_view::npos) {
                port = host.substr(pc + 1);
                host = host.substr(0, pc);
            }
        }
        for (char c : port) {
            if (!is_digit(c)) return make_error("invalid port number");
        }
        for (char c : host) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x21 || c == '#' || c == '/' || c == '<' || c == '>' || c == '?' || c == '@' ||
                c == '\\' || c == '^' || c == '|') {
                return make_error("invalid domain character");
            }
        }
        if (special && scheme != "file" && host.empty()) return make_error("empty host");
        url.has_authority_ = true;
        out += "//";
        if (!userinfo.empty()) {
            append_encoded(out, userinfo, EncodeSet::Userinfo);
            out.push_back('@');
        }
        url.host_start_ = out.size();
        out += special ? text::ascii_lowercase(host) : std::string(host);
        url.host_end_ = out.size();
        if (!port.empty()) {
            out.push_back(':');
            out += port;
        }
        url.path_start_ = out.size();
        out += normalise_path(rest, special);
    } else if (special || (!rest.empty() && rest[0] == '/')) {
        if (scheme == "file") {
            // "file:/x" and "file:x" have an empty authority.
            url.has_authority_ = true;
            out += "//";
            url.host_start_ = url.host_end_ = out.size();
        }
        url.path_start_ = out.size();
        out += normalise_path(rest, special);
    } else {
        // Without a leading slash the path is opaque, as in "mailto:a": dot segments are not
        // resolved, and spaces and quotes stay unescaped.
        url.opaque_ = true;
        url.path_start_ = out.size();
        for (char c : rest) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x20 || b >= 0x7F) {
                encode_byte(out, b);
            } else {
                out.push_back(c);
            }
        }
    }
    url.path_end_ = out.size();
    if (query) {
        // A '?' with nothing after it is kept, so query() then gives an empty view and not
        // nullopt.
        out.push_back('?');
        url.query_start_ = out.size();
        append_encoded(out, *query, EncodeSet::Query);
    }
    if (fragment) {
        out.push_back('#');
        url.fragment_start_ = out.size();
        append_encoded(out, *fragment, EncodeSet::Fragment);
    }
    return url;
}

std::optional<Url> Url::from_file_path(std::string_view path) {
    if (path.empty() || path[0] != '/') return std::nullopt;
    std::string text = "file://";
    std::size_t i = 1;
    while (true) {
        std::size_t j = path.find('/', i);
        const std::string_view seg = path.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
        text.push_back('/');
        append_encoded(text, seg, EncodeSet::PathSegment);
        if (j == std::string_view::npos) break;
        i = j + 1;
    }
    auto parsed = parse(text);
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

// Returns a view into serialization_, as host(), path(), query() and fragment() do, so the result
// must not outlive the Url.
std::string_view Url::scheme() const { return std::string_view(serialization_).substr(0, scheme_end_); }

std::optional<std::string_view> Url::host() const {
    if (!has_authority_) return std::nullopt;
    return std::string_view(serialization_).substr(host_start_, host_end_ - host_start_);
}

std::string_view Url::path() const {
    return std::string_view(serialization_).substr(path_start_, path_end_ - path_start_);
}

std::optional<std::string_view> Url::query() const {
    if (query_start_ == std::string::npos) return std::nullopt;
    // fragment_start_ lies just after the '#', so one is taken off to end the query before it.
    const std::size_t end = fragment_start_ == std::string::npos ? serialization_.size() : fragment_start_ - 1;
    return std::string_view(serialization_).substr(query_start_, end - query_start_);
}

std::optional<std::string_view> Url::fragment() const {
    if (fragment_start_ == std::string::npos) return std::nullopt;
    return std::string_view(serialization_).substr(fragment_start_);
}

std::optional<std::string> Url::to_file_path() const {
    if (scheme() != "file" || opaque_) return std::nullopt;
    const auto h = host();
    // A file on another host has no local path; an empty host and "localhost" both mean this
    // machine. The plain comparison is enough because parse has lower-cased the host.
    if (h && !h->empty() && *h != "localhost") return std::nullopt;
    return percent_decode(path());
}

}  // namespace tolm_core::uri
