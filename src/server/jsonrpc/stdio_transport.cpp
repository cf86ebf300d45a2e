/*
 * Frames messages over file descriptors as a header block, a blank line and a body of
 * Content-Length bytes. Reading goes through buffer_, where pos_ marks the first unconsumed byte;
 * fill appends input, read_line and read_exact consume it, and read_message drives them. After a
 * framing error resyncing_ stays set, so the next read_message call first scans ahead for another
 * Content-Length before parsing. Writing gathers the header and body parts into writev calls and
 * keeps no state between messages.
 */
#include "server/jsonrpc/stdio_transport.hpp"

#include <limits.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>
#include <unistd.h>

namespace tolm_server::jsonrpc {

namespace {

constexpr std::string_view kContentLength = "content-length";

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// The characters HTTP allows in a header field name; a space is not among them, so "Content-Length
// : 5" counts as malformed.
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<std::size_t> parse_length(std::string_view s) {
    // Nineteen digits are at most 9999999999999999999, which still fits an unsigned 64-bit
    // integer, so the loop below cannot overflow there. Signs and inner blanks are refused by the
    // digit check.
    if (s.empty() || s.size() > 19) return std::nullopt;
    std::size_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

// Position of the first case-insensitive "content-length" at or after `from`.
std::size_t find_content_length(const std::string& buffer, std::size_t from) {
    for (std::size_t i = from; i + kContentLength.size() <= buffer.size(); ++i) {
        if (iequals(std::string_view(buffer).substr(i, kContentLength.size()), kContentLength)) return i;
    }
    return std::string::npos;
}

}  // namespace

// Appends one chunk to buffer_, blocking until some input arrives. May reallocate the buffer, so
// views into it do not survive a call. Once it has returned false, it keeps doing so without
// reading again.
bool StdioTransport::fill() {
    if (eof_) return false;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(in_fd_, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        // A signal interrupted the read before any data came; this is not the end of input.
        if (n < 0 && errno == EINTR) continue;
        eof_ = true;  // end of input, or a read error that makes the input unusable
        return false;
    }
}

// Skips input until the next "Content-Length" (case-insensitive), keeping the
// buffer small while it scans. Returns false at the end of input.
bool StdioTransport::resync_from(std::size_t from) {
    for (;;) {
        const std::size_t at = find_content_length(buffer_, from);
        if (at != std::string::npos) {
            pos_ = at;
            return true;
        }
        // Keep a tail that may hold the start of the word.
        const std::size_t keep_from =
            buffer_.size() > kContentLength.size() ? buffer_.size() - kContentLength.size() : 0;
        // The word is 14 bytes, so of a 100-byte buffer without a match only the last 14 stay. A
        // word split across two reads is then still found. Bytes before `from` are dropped even if
        // they lie in that tail.
        buffer_.erase(0, std::max(keep_from, std::min(from, buffer_.size())));
        pos_ = 0;
        from = 0;
        if (!fill()) return false;
    }
}

// Yields the next line without its LF or CRLF, as a view into buffer_ that holds only until the
// buffer changes. `line_start` lets the caller go back to the line after rejecting it. An
// unfinished line at the end of input is reported as Eof.
StdioTransport::LineStatus StdioTransport::read_line(std::string_view& line, std::size_t& line_start) {
    line_start = pos_;
    std::size_t scanned = pos_;
    for (;;) {
        const std::size_t nl = buffer_.find('\n', scanned);
        if (nl != std::string::npos) {
            std::size_t end = nl;
            if (end > pos_ && buffer_[end - 1] == '\r') --end;
            line = std::string_view(buffer_).substr(pos_, end - pos_);
            pos_ = nl + 1;
            return (end - line_start > kMaxHeaderLine) ? LineStatus::TooLong : LineStatus::Ok;
        }
        // Stops a sender that never ends its line from growing the buffer without bound; pos_ has
        // not moved in this case.
        if (buffer_.size() - pos_ > kMaxHeaderLine) return LineStatus::TooLong;
        // The part already searched holds no newline, so the next search begins with the new
        // bytes.
        scanned = buffer_.size();
        if (!fill()) return LineStatus::Eof;
    }
}

bool StdioTransport::read_exact(std::size_t n, std::string& out) {
    out.clear();
    const std::size_t have = std::min(n, buffer_.size() - pos_);
    out.append(buffer_, pos_, have);
    pos_ += have;
    while (out.size() < n) {
        // Reached only when the buffered bytes were too few and have all been copied, so clearing
        // loses nothing. It also keeps a large body from piling up in buffer_ as well as in `out`.
        buffer_.clear();
        pos_ = 0;
        if (!fill()) return false;
        const std::size_t take = std::min(n - out.size(), buffer_.size());
        out.append(buffer_, 0, take);
        // Bytes past the body belong to the next message and stay in the buffer.
        pos_ = take;
    }
    return true;
}

// Returns one body, one framing error or the end of input per call. Errors leave the stream
// usable: the caller can report one and call again, and the search for the next header happens in
// that later call.
ReadResult StdioTransport::read_message() {
    for (;;) {
        // Drops what earlier calls consumed, so the buffer does not grow with the length of the
        // session.
        buffer_.erase(0, pos_);
        pos_ = 0;
        if (resyncing_) {
            if (!resync_from(0)) return ReadResult::end_of_input();
            resyncing_ = false;
            buffer_.erase(0, pos_);
            pos_ = 0;
        }

        std::optional<std::size_t> length;
        std::string problem;
        bool saw_header = false;
        for (;;) {
            std::string_view line;
            std::size_t line_start = 0;
            const LineStatus status = read_line(line, line_start);
            if (status == LineStatus::Eof) return ReadResult::end_of_input();
            if (status == LineStatus::TooLong) {
                resyncing_ = true;
                // Steps one byte into the rejected line. If it starts with "Content-Length"
                // itself, as "Content-Length 5" without a colon does, a scan from its first byte
                // would find the same line again and again.
                pos_ = line_start + 1;
                return ReadResult::framing_error("Header line too long");
            }
            if (line.empty()) {
                if (!saw_header) continue;  // stray blank lines between messages
                break;
            }
            saw_header = true;
            const std::size_t colon = line.find(':');
            const std::string_view name = colon == std::string_view::npos ? line : line.substr(0, colon);
            bool valid_name = !name.empty() && colon != std::string_view::npos;
            for (char c : name) valid_name = valid_name && is_token_char(c);
            if (!valid_name) {
                // Not a header: perhaps the tail of a body whose length was
                // wrong. Look for the next header from here.
                resyncing_ = true;
                pos_ = line_start + 1;
                return ReadResult::framing_error("Malformed header line");
            }
            // Header names compare without regard to case.
            if (!iequals(name, kContentLength)) continue;  // Content-Type and others are tolerated
            const auto value = parse_length(trim_blanks(line.substr(colon + 1)));
            // A problem does not end the loop: the remaining header lines are still consumed up to
            // the blank line. It is not cleared by a later good header either, so one bad
            // Content-Length rejects the message.
            if (!value) {
                problem = "Invalid Content-Length value";
            } else if (*value > kMaxContentLength) {
                problem = "Content-Length " + std::to_string(*value) + " exceeds the limit of " +
                          std::to_string(kMaxContentLength) + " bytes";
            } else if (length && *length != *value) {
                problem = "Conflicting Content-Length headers";
            } else {
                length = value;
            }
        }
        if (problem.empty() && !length) problem = "Missing Content-Length header";
        if (!problem.empty()) {
            // The body's extent is unknown or refused, so its bytes are left in the input, and the
            // scan for the next header passes over them.
            resyncing_ = true;
            return ReadResult::framing_error(problem);
        }
        std::string body;
        // A body cut off by the end of input is dropped, not delivered in part.
        if (!read_exact(*length, body)) return ReadResult::end_of_input();
        return ReadResult::message(std::move(body));
    }
}

bool StdioTransport::write_message(std::string_view body) { return write_message_parts({body}); }

bool StdioTransport::write_message_parts(std::initializer_list<std::string_view> parts) {
    std::size_t length = 0;
    for (auto part : parts) length += part.size();
    const std::string header = "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    // The header and the parts go out as they are, without a copy.
    std::vector<iovec> pieces;
    // iovec wants a non-const pointer, but writev only reads through it. `header` and the parts
    // must outlive the loop, as the pieces merely point at them.
    pieces.push_back({const_cast<char*>(header.data()), header.size()});
    for (auto part : parts) {
        if (!part.empty()) pieces.push_back({const_cast<char*>(part.data()), part.size()});
    }
    std::size_t first = 0;
    while (first < pieces.size()) {
        // One writev call takes at most IOV_MAX pieces; the rest go out in later rounds.
        const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - first, IOV_MAX));
        const ssize_t n = ::writev(out_fd_, pieces.data() + first, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Skip what was written, partly written pieces included.
        auto written = static_cast<std::size_t>(n);
        // A write may stop anywhere. With a 23-byte header and a 100-byte body, a result of 50
        // skips the header, moves the body's start by 27 and leaves 73 bytes for the next round.
        while (first < pieces.size() && written >= pieces[first].iov_len) {
            written -= pieces[first].iov_len;
            ++first;
        }
        if (first < pieces.size() && written > 0) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + written;
            pieces[first].iov_len -= written;
        }
    }
    return true;
}

}  // namespace tolm_server::jsonrpc
