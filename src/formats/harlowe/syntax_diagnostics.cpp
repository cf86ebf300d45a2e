#include "formats/harlowe/syntax_diagnostics.hpp"

#include <string>
#include <unordered_set>

#include "formats/harlowe/patterns.hpp"
#include "formats/pattern/regex.hpp"

namespace tolm_formats::harlowe {

namespace {

using plugin::FormatDiagnostic;

constexpr std::uint8_t kWarning = 1;
constexpr std::uint8_t kHint = 3;

FormatDiagnostic warning(std::string message, const char* code, std::size_t start, std::size_t end) {
    return FormatDiagnostic{std::move(message), code, start, end, kWarning};
}

void scan_parentheses(std::string_view body, std::size_t offset, std::vector<FormatDiagnostic>& out) {
    long depth = 0;
    char quote = 0;
    std::size_t opened = 0;
    bool seen = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (quote != 0) {
            if (c == '\\') {
                ++i;
            } else if (c == quote) {
                quote = 0;
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            if (depth == 0) {
                opened = i;
                seen = true;
            }
            ++depth;
        } else if (c == ')') {
            if (--depth < 0) {
                out.push_back(warning("Unexpected `)` without matching `(`", "hl-unclosed-command", offset + i,
                                      offset + i + 1));
                depth = 0;
            }
        }
    }
    if (depth > 0 && seen) {
        out.push_back(warning("Unclosed parenthetical command — missing `)`", "hl-unclosed-command",
                              offset + opened, offset + opened + 1));
    }
}

// Positions of the "]]" that close two nested hooks at once, as in
// (link: "a")[(b: "c")[text]]: no link is open there and two hooks are.
std::unordered_set<std::size_t> double_hook_closers(std::string_view body) {
    std::unordered_set<std::size_t> out;
    long links = 0;
    long hooks = 0;
    std::size_t i = 0;
    while (i < body.size()) {
        const char c = body[i];
        const bool doubled = i + 1 < body.size() && body[i + 1] == c;
        if (c == ']' && doubled) {
            if (links == 0 && hooks >= 2) {
                out.insert(i);
                hooks -= 2;
            } else if (links > 0) {
                --links;
            }
            i += 2;
        } else if (c == '[' && doubled) {
            ++links;
            i += 2;
        } else {
            if (c == ']' && hooks > 0) --hooks;
            if (c == '[') ++hooks;
            ++i;
        }
    }
    return out;
}

void scan_links(std::string_view body, std::size_t offset, const std::unordered_set<std::size_t>& hook_closers,
                std::vector<FormatDiagnostic>& out) {
    long depth = 0;
    std::size_t opened = 0;
    bool seen = false;
    std::size_t i = 0;
    while (i + 1 < body.size()) {
        if (hook_closers.contains(i)) {
            i += 2;
        } else if (body[i] == ']' && body[i + 1] == ']') {
            if (--depth < 0) {
                out.push_back(warning("Unexpected `]]` without matching `[[`", "hl-broken-link", offset + i,
                                      offset + i + 2));
                depth = 0;
            }
            i += 2;
        } else if (body[i] == '[' && body[i + 1] == '[') {
            if (depth == 0) {
                opened = i;
                seen = true;
            }
            ++depth;
            i += 2;
        } else {
            ++i;
        }
    }
    if (depth > 0 && seen) {
        out.push_back(warning("Unclosed link `[[` — missing `]]`", "hl-broken-link", offset + opened,
                              offset + opened + 2));
    }
}

void scan_hooks(std::string_view body, std::size_t offset, const std::unordered_set<std::size_t>& hook_closers,
                std::vector<FormatDiagnostic>& out) {
    long depth = 0;
    std::size_t opened = 0;
    bool seen = false;
    std::size_t i = 0;
    while (i < body.size()) {
        const char c = body[i];
        const bool doubled = i + 1 < body.size() && body[i + 1] == c;
        if (hook_closers.contains(i)) {
            depth -= 2;
            i += 2;
            continue;
        }
        if ((c == ']' || c == '[') && doubled) {
            i += 2;  // a link's brackets
            continue;
        }
        if (c == ']') {
            if (--depth < 0) {
                out.push_back(warning("Unexpected `]` without matching `[`", "hl-unclosed-hook", offset + i,
                                      offset + i + 1));
                depth = 0;
            }
        } else if (c == '[') {
            if (depth == 0) {
                opened = i;
                seen = true;
            }
            ++depth;
        }
        ++i;
    }
    if (depth > 0 && seen) {
        out.push_back(warning("Unclosed hook `[` — missing `]`", "hl-unclosed-hook", offset + opened,
                              offset + opened + 1));
    }
}

void check_hook_pairs(std::string_view body, std::size_t offset, std::vector<FormatDiagnostic>& out) {
    const auto attachments = pattern::find_all(patterns::re_hook_attach(), body);
    const auto references = pattern::find_all(patterns::re_hook_ref(), body);
    std::unordered_set<std::string_view> attached_names;
    std::unordered_set<std::string_view> referenced_names;
    for (const auto& m : attachments) attached_names.insert(m.group(2));
    for (const auto& m : references) referenced_names.insert(m.group(1));
    for (const auto& m : attachments) {
        const std::string name(m.group(2));
        if (referenced_names.count(m.group(2)) != 0) continue;
        out.push_back(FormatDiagnostic{"Changer `<" + name + "|` is attached but has no matching `|" + name +
                                           ">[...]` hook reference",
                                       "hl-mismatched-changer", offset + m.start(), offset + m.end(), kHint});
    }
    for (const auto& m : references) {
        const std::string name(m.group(1));
        if (attached_names.count(m.group(1)) != 0) continue;
        out.push_back(FormatDiagnostic{"Hook reference `|" + name + ">[...]` has no matching `<" + name +
                                           "|` changer attachment",
                                       "hl-mismatched-changer", offset + m.start(), offset + m.end(), kHint});
    }
}

}  // namespace

std::vector<FormatDiagnostic> syntax_diagnostics(std::string_view body, std::size_t offset) {
    std::vector<FormatDiagnostic> out;
    if (!body.empty()) {
        scan_parentheses(body, offset, out);
        const auto hook_closers = double_hook_closers(body);
        scan_links(body, offset, hook_closers, out);
        scan_hooks(body, offset, hook_closers, out);
    }
    check_hook_pairs(body, offset, out);
    return out;
}

}  // namespace tolm_formats::harlowe
