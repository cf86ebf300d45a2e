// Hovers on story and temporary variables: the recorded operation under the
// cursor, or a reference read from the text where no parse recorded one.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "server/handlers/hover.hpp"
#include "server/handlers/hover_support.hpp"

namespace tolm_server::handlers::hover {

namespace {

using support::is_ascii_letter;
using support::is_word_byte;
using tolm_formats::plugin::SemanticTokenType;

// Up to five writers are listed by name in the order given; from six on only the count is shown,
// so six writers give "Written in 6 passages".
std::string written_text(const std::vector<std::string_view>& writers) {
    if (writers.size() > 5) return fmt::format("Written in {} passages", writers.size());
    if (!writers.empty()) return fmt::format("Written in: {}", fmt::join(writers, ", "));
    return "Never written";
}

struct SigilTexts {
    std::string kind;
    std::string description;
};

// Each text falls back to "variable" on its own, so a format that names a sigil without describing
// it still yields both strings.
SigilTexts sigil_texts(char sigil, const FormatPlugin& plugin) {
    return SigilTexts{plugin.resolve_variable_sigil(sigil).value_or("variable"),
                      plugin.describe_variable_sigil(sigil).value_or("variable")};
}

// A reference written in the text: the sigil's offset and the end of the name.
struct TextReference {
    std::size_t sigil = 0;
    // One past the last byte of the name, so end - sigil is the length with the sigil included.
    std::size_t end = 0;
};

// The bounds check comes first because a sigil may be the last byte of the text, which makes `at`
// equal to text.size().
bool starts_name(std::string_view text, std::size_t at) {
    return at < text.size() && (is_ascii_letter(text[at]) || text[at] == '_');
}

// An underscore is a sigil only when no word byte stands before it: the one in "a_b" belongs to a
// name, the one in " _b" starts a temporary. The caller must pass an offset inside the text.
bool is_temp_sigil_at(std::string_view text, std::size_t at) {
    return text[at] == '_' && (at == 0 || !is_word_byte(text[at - 1]));
}

bool is_run_byte(char c) { return is_word_byte(c) || c == '-'; }

// Walks back from the cursor to a sigil, then reads forward from there to find the end. In
// "$a.b-c" with the cursor at 5, the walk passes "-", "b", "." and "a" to the sigil at 0, and the
// forward read ends at 6.
std::optional<TextReference> reference_at(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return std::nullopt;
    std::optional<std::size_t> sigil;
    if (text[offset] == '$' || is_temp_sigil_at(text, offset)) {
        sigil = offset;
    } else if (is_word_byte(text[offset])) {
        std::size_t i = offset;
        while (i > 0) {
            const char c = text[i - 1];
            // Tested before the run test below, so that the walk stops at a sigil instead of
            // stepping over it.
            if (c == '$' || is_temp_sigil_at(text, i - 1)) {
                sigil = i - 1;
                break;
            }
            // A dot is crossed only when a run byte stands before it, so "$a..b" read from "b"
            // finds no sigil. The i >= 2 test keeps the index i - 2 from wrapping.
            if (is_run_byte(c) || (c == '.' && i >= 2 && is_run_byte(text[i - 2]))) {
                --i;
                continue;
            }
            break;
        }
    }
    if (!sigil || !starts_name(text, *sigil + 1)) return std::nullopt;
    // The first part takes word bytes alone, while parts after a dot also take hyphens. In "$a-b"
    // the name therefore ends at 2, and a cursor on "b" at 3 is turned away below although the
    // walk back reached the sigil.
    std::size_t end = *sigil + 1;
    while (end < text.size() && is_word_byte(text[end])) ++end;
    while (end + 1 < text.size() && text[end] == '.' && starts_name(text, end + 1)) {
        ++end;
        while (end < text.size() && is_run_byte(text[end])) ++end;
    }
    // A reference that ends before the cursor is not the one under it.
    if (offset >= end) return std::nullopt;
    return TextReference{*sigil, end};
}

// Builds the hover from the name as written, with the use counts looked up in the workspace index;
// unlike the recorded path it shows no diagnostics.
std::optional<Hover> text_fallback(std::string_view text, std::size_t offset, const Document& document,
                                   const FormatPlugin& plugin, const WorkspaceIndexes& indexes) {
    const auto reference = reference_at(text, offset);
    if (!reference) return std::nullopt;
    const std::string_view name = text.substr(reference->sigil, reference->end - reference->sigil);
    const char sigil = name.front();
    const auto texts = sigil_texts(sigil, plugin);
    helpers::variable_uses::VariableUseSummary uses;
    // A temporary is looked up together with the passage around the cursor. Outside any passage
    // there is nothing to look it up by, and the summary stays as default-constructed.
    if (sigil != '_') {
        uses = indexes.variable_uses().summary(name);
    } else if (const Passage* current = support::passage_at(document, offset)) {
        uses = indexes.variable_uses().summary(name, current->name);
    }
    std::string markdown = fmt::format("**{}** `{}`\n\n{}\nRead in {} location(s)", name, texts.kind,
                                       written_text(uses.writers), uses.reads);
    if (sigil == '_') markdown += fmt::format("\n\n---\n\n{}", texts.description);
    return support::hover_over(std::move(markdown), text, reference->sigil, reference->end);
}

}  // namespace

// Tries the recorded operation first and reads the text only where none is recorded. The document
// pointer may be null and is tested before its first use.
std::optional<Hover> try_variable_hover(std::string_view text, std::size_t offset, const Document* document,
                                        const FormatPlugin& plugin, const TokenGroups& groups,
                                        const WorkspaceIndexes& indexes) {
    // Where the format tracks no variables, no use of one is known.
    if (!tolm_formats::plugin::tracks_variables(plugin)) return std::nullopt;
    if (!support::tokens_at(text, groups, offset, SemanticTokenType::Function).empty()) return std::nullopt;
    if (!document) return std::nullopt;

    const auto found = document->var_op_at(offset);
    if (!found) {
        // Text inside a string that the format's reader took for no
        // variable (`"Hello $name"` handed to code) is text.
        if (!support::tokens_at(text, groups, offset, SemanticTokenType::String).empty() &&
            support::tokens_at(text, groups, offset, SemanticTokenType::Variable).empty()) {
            return std::nullopt;
        }
        return text_fallback(text, offset, *document, plugin, indexes);
    }

    const Passage* owner = found->passage;
    const tolm_core::passage::VarOp* op = found->op;
    const std::string& name = op->name;
    const bool temporary = op->is_temporary;
    const auto uses = temporary ? indexes.variable_uses().summary(name, owner->name)
                                : indexes.variable_uses().summary(name);

    // An operation with an empty name has no first character to take, so the format's first sigil
    // stands in, and 'v' where the format lists none.
    char sigil = 'v';
    if (!name.empty()) {
        sigil = name.front();
    } else if (const auto sigils = plugin.variable_sigils(); !sigils.empty()) {
        sigil = sigils.front().sigil;
    }
    const auto texts = sigil_texts(sigil, plugin);

    std::vector<std::string_view> diagnostics;
    // A diagnostic is tied to the variable by the name occurring in its message text, so the
    // wording of those messages matters here. For a temporary it must also belong to the owning
    // passage.
    for (const auto& d : indexes.variable_diagnostics()) {
        if (d.message.find(name) == std::string::npos) continue;
        if (temporary && d.passage != owner->name) continue;
        diagnostics.push_back(d.message);
    }

    // A write, or any use of a temporary, gets no hover while there is nothing to tell: no
    // diagnostic, at most one write and at most one read. A second read is enough to show it; a
    // read of a story variable skips this test.
    if ((temporary || op->is_write) && diagnostics.empty() && uses.writes <= 1 && uses.reads <= 1) {
        return std::nullopt;
    }
    std::string markdown = fmt::format("**{}** `{}`\n\n{}\nRead in {} location(s)", name, texts.kind,
                                       written_text(uses.writers), uses.reads);
    if (temporary) markdown += fmt::format("\n\n---\n\n{}", texts.description);
    if (!diagnostics.empty()) {
        markdown += "\n\n---\n\n**Diagnostics:**\n";
        for (const auto message : diagnostics) markdown += fmt::format("- {}\n", message);
    }
    return support::hover_over(std::move(markdown), text, found->bytes.start, found->bytes.end);
}

}  // namespace tolm_server::handlers::hover
