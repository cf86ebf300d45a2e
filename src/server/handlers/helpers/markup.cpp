/*
 * Turns Markdown into what a client can show: passed through unchanged, or stripped to plain text
 * line by line. Each line is either a fence, which is swallowed and flips the fenced state, or
 * content, copied verbatim inside a fence and otherwise cleared of its heading marker and then of
 * its inline markup. Apart from that fenced state nothing carries over between lines, so a code
 * span or emphasis that runs across a line break keeps its delimiters.
 */
#include "server/handlers/helpers/markup.hpp"

#include <vector>

namespace tolm_server::handlers::helpers::markup {

namespace {

// Text is split at '\n' only, so a CRLF line still ends in '\r'; counting it as blank keeps a star
// before it from opening emphasis.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool is_ascii_punctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

std::size_t run_length(std::string_view line, std::size_t at, char c) {
    std::size_t end = at;
    while (end < line.size() && line[end] == c) ++end;
    return end - at;
}

// A line that opens or closes fenced code: up to three spaces, then three
// or more backticks or tildes.
bool is_fence(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && at < 3 && line[at] == ' ') ++at;
    if (at >= line.size() || (line[at] != '`' && line[at] != '~')) return false;
    return run_length(line, at, line[at]) >= 3;
}

// The line without an ATX heading's opening "#" markers.
std::string_view without_heading_marker(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && at < 3 && line[at] == ' ') ++at;
    const std::size_t hashes = run_length(line, at, '#');
    if (hashes == 0 || hashes > 6) return line;
    std::size_t rest = at + hashes;
    // "#tag" is no heading and stays whole; a lone "##" is one and becomes an empty line.
    if (rest < line.size() && !is_blank(line[rest])) return line;
    while (rest < line.size() && is_blank(line[rest])) ++rest;
    return line.substr(rest);
}

// A run of stars by its offset in the line. Both flags can hold at once, as for each star in
// "a*b*c".
struct StarRun {
    std::size_t at;
    std::size_t length;
    bool can_open;
    bool can_close;
};

// One line of Markdown text without its inline markup.
std::string plain_line(std::string_view line) {
    // Bytes are only marked here and removed at the end, so the offsets kept in `runs` stay valid.
    std::vector<bool> dropped(line.size(), false);
    std::vector<StarRun> runs;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '\\' && i + 1 < line.size() && is_ascii_punctuation(line[i + 1])) {
            dropped[i] = true;
            // Stepping over the escaped character too keeps "\*" from starting a run and "\`" from
            // opening a code span.
            i += 2;
        } else if (c == '`') {
            // A code span closes at the next run of exactly as many backticks.
            const std::size_t length = run_length(line, i, '`');
            std::size_t close = i + length;
            while (close < line.size()) {
                if (line[close] != '`') {
                    ++close;
                    continue;
                }
                const std::size_t candidate = run_length(line, close, '`');
                if (candidate == length) break;
                close += candidate;
            }
            // Never closed: the backticks stay as text and scanning resumes right after them.
            if (close >= line.size()) {
                i += length;
                continue;
            }
            for (std::size_t k = 0; k < length; ++k) dropped[i + k] = dropped[close + k] = true;
            // One space on each side of the code is padding.
            const std::size_t first = i + length;
            const std::size_t last = close - 1;
            // "`` `a` ``" becomes "`a`"; a span of nothing but spaces keeps them all.
            if (close - first >= 2 && line[first] == ' ' && line[last] == ' ' &&
                line.substr(first, close - first).find_first_not_of(' ') != std::string_view::npos) {
                dropped[first] = dropped[last] = true;
            }
            // Jumping past the span keeps stars inside code literal.
            i = close + length;
        } else if (c == '*') {
            const std::size_t length = run_length(line, i, '*');
            const bool space_after = i + length >= line.size() || is_blank(line[i + length]);
            const bool space_before = i == 0 || is_blank(line[i - 1]);
            runs.push_back({i, length, !space_after, !space_before});
            i += length;
        } else {
            ++i;
        }
    }
    // Each closing run pairs with the nearest opening run of its length.
    std::vector<const StarRun*> openers;
    for (const auto& run : runs) {
        // Closing is tried before opening: in "a*b*c" the first star finds no opener and becomes
        // one, the second closes it, giving "abc".
        if (run.length <= 3 && run.can_close) {
            auto match = openers.rbegin();
            while (match != openers.rend() && (*match)->length != run.length) ++match;
            if (match != openers.rend()) {
                for (std::size_t k = 0; k < run.length; ++k) dropped[(*match)->at + k] = dropped[run.at + k] = true;
                // Openers after the match go too, so pairs never cross: "**a *b** c*" becomes "a
                // *b c*".
                openers.erase(std::prev(match.base()), openers.end());
                continue;
            }
        }
        if (run.length <= 3 && run.can_open) openers.push_back(&run);
    }
    std::string out;
    out.reserve(line.size());
    for (std::size_t k = 0; k < line.size(); ++k) {
        if (!dropped[k]) out += line[k];
    }
    return out;
}

}  // namespace

Markup preferred(const jsonrpc::Client& client, jsonrpc::DocumentationSite site) {
    return client.prefers_markdown(site) ? Markup::Markdown : Markup::PlainText;
}

std::string plain_text(std::string_view markdown) {
    std::string out;
    out.reserve(markdown.size());
    bool in_fence = false;
    bool first = true;
    std::size_t start = 0;
    // With `<=`, a final newline yields one last empty line and so survives.
    while (start <= markdown.size()) {
        std::size_t end = markdown.find('\n', start);
        if (end == std::string_view::npos) end = markdown.size();
        const std::string_view line = markdown.substr(start, end - start);
        start = end + 1;
        if (is_fence(line)) {
            in_fence = !in_fence;
            continue;
        }
        // The separator goes before each kept line but the first, so dropped fences leave no empty
        // line: "```\nx\n```" gives "x".
        if (!first) out += '\n';
        first = false;
        out += in_fence ? std::string(line) : plain_line(without_heading_marker(line));
    }
    return out;
}

nlohmann::json content(std::string markdown, Markup markup) {
    if (markup == Markup::Markdown) return {{"kind", "markdown"}, {"value", std::move(markdown)}};
    return {{"kind", "plaintext"}, {"value", plain_text(markdown)}};
}

}  // namespace tolm_server::handlers::helpers::markup
