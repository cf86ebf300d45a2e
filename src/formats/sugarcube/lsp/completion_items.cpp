#include "formats/sugarcube/lsp/completion_items.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <unordered_set>

#include "core/js/node.hpp"
#include "core/text.hpp"
#include "core/workspace/workspace.hpp"
#include "formats/plugin/link_readback.hpp"
#include "formats/sugarcube/lsp/char_rules.hpp"
#include "formats/sugarcube/lsp/cursor.hpp"
#include "formats/sugarcube/macros/catalogue.hpp"
#include "formats/sugarcube/macros/classifiers.hpp"
#include "formats/sugarcube/macros/completion_forms.hpp"
#include "formats/sugarcube/macros/globals.hpp"
#include "formats/sugarcube/macros/lookup.hpp"
#include "formats/sugarcube/lsp/deprecations.hpp"
#include "formats/sugarcube/macros/snippets.hpp"
#include "formats/sugarcube/parser/tag_pairs.hpp"

namespace tolm_formats::sugarcube {

namespace {

nlohmann::json macro_data(std::string_view name) { return {{"type", "macro"}, {"name", name}}; }

FormatCompletionItem macro_item(std::string label, std::string detail, std::string sort_text, std::string_view name,
                                std::string insert, const CompletionTextEdit& range, bool deprecated,
                                bool preselect) {
    FormatCompletionItem item;
    item.label = std::move(label);
    item.detail = std::move(detail);
    item.sort_text = std::move(sort_text);
    item.filter_text = std::string(name);
    item.text_edit = range;
    item.text_edit->new_text = insert;
    item.insert_text = std::move(insert);
    item.data = macro_data(name);
    item.is_snippet = true;
    item.deprecated = deprecated;
    item.preselect = preselect;
    item.kind = completion_kind::Function;
    return item;
}

std::string builtin_detail(bool deprecated, std::string_view category, std::string_view text) {
    if (deprecated) return fmt::format("[Deprecated] [{}] {}", category, text);
    return fmt::format("[{}] {}", category, text);
}

void append_builtin_macros(std::vector<FormatCompletionItem>& out, std::unordered_set<std::string>& offered,
                           std::string_view typed, const CompletionTextEdit& range, bool name_only,
                           std::string_view text, std::size_t offset,
                           std::optional<tolm_core::workspace::FormatVersion> version) {
    const auto block_names = macros::classifiers::body_macro_names();
    // The calls open at the cursor, read from its passage's start.
    const std::size_t cursor = std::min(offset, text.size());
    const std::size_t passage_start = passage_start_at(text, cursor);
    const auto open_blocks =
        build_open_macro_stack_at_offset(text.substr(passage_start), cursor - passage_start, block_names);
    const auto parents = macros::classifiers::macro_parent_constraints();
    for (const auto& macro : macros::BUILTIN_MACROS) {
        if (!macro.name.starts_with(typed) || !lsp::defined_for(macro, version)) continue;
        const std::string name(macro.name);
        const auto constraint = parents.find(name);
        const bool constrained =
            macro.role == macros::MacroRole::Child && !parents.empty() && constraint != parents.end();
        bool inside_parent = false;
        if (constraint != parents.end()) {
            inside_parent = std::any_of(open_blocks.begin(), open_blocks.end(),
                                        [&](const std::string& open) { return constraint->second.contains(open); });
        }
        // A tag that parts a parent's body SugarCube reads only in that
        // body: elsewhere it stops with "child tag ... was found outside of
        // a call to its parent macro". The others (<<break>>, <<stop>>)
        // check their parent as they run, inside a widget too: typed, they
        // are offered anywhere.
        if (parser::core::is_body_tag(name)) {
            inside_parent = std::any_of(open_blocks.begin(), open_blocks.end(), [&](const std::string& open) {
                return parser::core::parts_body_of(open, name);
            });
            if (!inside_parent) continue;
        }
        if (constrained && !inside_parent && typed.empty()) continue;
        offered.insert(name);
        const bool deprecated = lsp::deprecated_for(macro, version);

        std::string_view prefix;
        if (macro.role == macros::MacroRole::Child) {
            prefix = (parents.empty() || constraint == parents.end()) ? "1" : inside_parent ? "0" : "9";
        } else {
            prefix = deprecated ? "2" : "1";
        }
        const std::string_view category = macros::category_label(macro.category);
        if (name_only) {
            // The call is written already: the item names the macro only.
            out.push_back(macro_item(fmt::format("<<{}>>", name),
                                     builtin_detail(deprecated, category, lsp::description_for(macro, version)),
                                     fmt::format("{}_{}_00", prefix, name), name, name, range, deprecated, false));
            out.back().is_snippet = false;
        } else if (auto forms = macros::completion_forms::macro_completion_forms(macro.name)) {
            for (const auto& form : *forms) {
                out.push_back(macro_item(std::string(form.label), builtin_detail(deprecated, category, form.detail),
                                         fmt::format("{}_{}_{:02}", prefix, name, form.index), name,
                                         macros::snippets::convert_snippet_newlines(form.snippet), range,
                                         deprecated, form.index == 0 && (prefix == "0" || prefix == "1")));
                // eglot writes the texts' common part first ("if
                // condition>><<" of two forms of <<if>>); with the first
                // form's text the bare name, that part is the name, which
                // then picks the first form whole.
                if (forms->size() > 1 && form.index == 0) out.back().insert_text = name;
            }
        } else {
            out.push_back(macro_item(fmt::format("<<{}>>", name),
                                     builtin_detail(deprecated, category, lsp::description_for(macro, version)),
                                     fmt::format("{}_{}_00", prefix, name), name,
                                     macros::snippets::build_macro_snippet(
                                         name, macro.body != macros::MacroBodyKind::None),
                                     range, deprecated, false));
        }
    }
}

void append_custom_macros(std::vector<FormatCompletionItem>& out, std::unordered_set<std::string>& offered,
                          const registries::SugarCubeRegistry& registry, std::string_view typed,
                          const CompletionTextEdit& range, bool name_only,
                          std::optional<tolm_core::workspace::FormatVersion> version) {
    for (const auto& [name, entry] : registry.custom_macros.entries()) {
        if (!std::string_view(name).starts_with(typed)) continue;
        if (!offered.insert(name).second) continue;
        std::string args;
        if (entry.arg_count && *entry.arg_count > 0) {
            for (std::uint64_t n = 1; n <= *entry.arg_count; ++n) {
                if (n > 1) args += ' ';
                args += fmt::format("${{{}:arg{}}}", n, n);
            }
        }
        const std::string plain = args.empty() ? fmt::format("{}>>", name) : fmt::format("{} {}>>", name, args);
        // The body's tab stop follows the arguments': a widget that reads
        // none opens as "<<boxed>>"; a macro of unknown arguments keeps a
        // tab stop for them.
        std::string body_template;
        if (!args.empty()) {
            body_template = fmt::format("{} {}>>\\n${}\\n<</{}>>", name, args, *entry.arg_count + 1, name);
        } else if (entry.is_widget) {
            body_template = fmt::format("{}>>\\n$1\\n<</{}>>", name, name);
        } else {
            body_template = fmt::format("{} $1>>\\n$2\\n<</{}>>", name, name);
        }
        const std::string body = macros::snippets::convert_snippet_newlines(body_template);
        auto detail = [&signature = entry.signature](std::string base, std::string_view form) {
            if (!form.empty()) base = fmt::format("{} ({})", base, form);
            if (signature) base = fmt::format("{} — {}", base, *signature);
            return base;
        };
        if (!entry.is_widget) {
            // A macro defined with tags takes a closing tag: the call is
            // written with its body, else it would be left unclosed.
            out.push_back(macro_item(fmt::format("<<{}>>", name), detail(fmt::format("Custom macro — {}", name), ""),
                                     fmt::format("2_{}_00", name), name,
                                     name_only ? name : entry.is_container ? body : plain, range, false, false));
            continue;
        }
        const std::string base = fmt::format("Custom widget — {}", name);
        // Only a widget declared a container takes a closing tag, and only
        // where the story's SugarCube makes such widgets: any other
        // <</name>> is an error.
        if (entry.is_container && lsp::has_container_widgets(version)) {
            out.push_back(macro_item(fmt::format("<<{}>>…<</{}>>", name, name), detail(base, "container"),
                                     fmt::format("2_{}_00", name), name, name_only ? name : body, range, false, true));
            continue;
        }
        out.push_back(macro_item(fmt::format("<<{}>>", name), detail(base, ""), fmt::format("2_{}_00", name), name,
                                 name_only ? name : plain, range, false, false));
    }
}

FormatCompletionItem close_tag_item(const std::string& name, std::string_view rank, std::string_view typed,
                                    std::uint32_t line, std::uint32_t character, std::string_view after) {
    FormatCompletionItem item;
    item.label = fmt::format("/{}>>", name);
    item.detail = fmt::format("Close <<{}>>", name);
    item.sort_text = fmt::format("{}_{}", rank, name);
    item.filter_text = name;
    // Over the rest of the name under the cursor; a ">>" after it stays,
    // and the item brings none of its own.
    const std::size_t word = name_word_length(after);
    const std::string written = after.substr(word).starts_with(">>") ? name : fmt::format("{}>>", name);
    item.text_edit = typed_text_edit(written, typed, line, character, after.substr(0, word));
    // eglot's word in the README's twee-mode takes in the "/" before the
    // name ("/" is a symbol's character there): the text it matches
    // begins with it too.
    item.insert_text = editor_word_text("/" + written, "/" + std::string(typed));
    item.kind = completion_kind::Function;
    return item;
}

std::string_view passage_detail_template(std::string_view macro) {
    static const std::unordered_set<std::string_view> link_macros{
        "link", "click", "button", "linkappend", "linkrepeat", "linkprepend", "linkreplace"};
    if (link_macros.contains(macro)) return "Link target for <<{}>>";
    if (macro == "include" || macro == "display") return "Included passage for <<{}>>";
    return "Passage target for <<{}>>";
}

std::string passage_detail(const MacroContext& context) {
    if (!context) return "Link target";
    const std::string& macro = context->first;
    if (macro == "goto") return "Navigation target for <<goto>>";
    if (macro == "actions") return "Choice passage for <<actions>>";
    if (macro == "back") return "Return passage for <<back>>";
    if (macro == "return") return "Return passage for <<return>>";
    return fmt::format(fmt::runtime(passage_detail_template(macro)), macro);
}

// What is written for `name` into a passage argument opened by `quote` (the
// text between the quotes), or into a bare one (none: the whole argument);
// none when `reader`, reading a macro call, would not take it for the name.
std::optional<std::string> written_argument(std::string_view name, std::optional<char> quote,
                                            const plugin::FormatPlugin* reader) {
    auto reads_back = [&](std::string_view argument) {
        return !reader || plugin::reads_back(*reader, fmt::format("<<goto {}>>", argument), name, false);
    };
    if (quote) {
        std::string content = tolm_core::js::escape_string_content(name, *quote);
        const std::string q(1, *quote);
        if (!reads_back(q + content + q)) return std::nullopt;
        return content;
    }
    // SugarCube evaluates a bare literal ("true", "null", "12") to its
    // value and a bare variable ("$gold", "_i") to the variable's.
    static constexpr std::string_view kLiterals[] = {"true", "false", "null", "undefined", "NaN", "Infinity"};
    const bool literal = std::find(std::begin(kLiterals), std::end(kLiterals), name) != std::end(kLiterals) ||
                         (!name.empty() && std::string_view("0123456789-.$_").find(name[0]) != std::string_view::npos);
    if (!literal && reads_back(name)) return std::string(name);
    const std::string quoted = "\"" + tolm_core::js::escape_string_content(name, '"') + "\"";
    if (!reads_back(quoted)) return std::nullopt;
    return quoted;
}

}  // namespace

CompletionTextEdit typed_text_edit(std::string new_text, std::string_view typed, std::uint32_t line,
                                   std::uint32_t character, std::string_view following) {
    const std::size_t typed_units = tolm_core::text::utf16_length(typed);
    const std::uint32_t start =
        typed_units >= character ? 0 : character - static_cast<std::uint32_t>(typed_units);
    const auto end = character + static_cast<std::uint32_t>(tolm_core::text::utf16_length(following));
    return CompletionTextEdit{std::move(new_text), line, start, line, end};
}

std::string editor_word_text(std::string text, std::string_view typed) {
    const std::size_t last = typed.find_last_of("_$");
    if (last == std::string_view::npos) return text;
    const std::string_view skipped = typed.substr(0, last + 1);
    if (text.starts_with(skipped)) text.erase(0, skipped.size());
    return text;
}

std::string_view line_of(std::string_view after) {
    return after.substr(0, std::min(after.find('\n'), after.find('\r')));
}

std::size_t name_word_length(std::string_view after) {
    std::size_t word = 0;
    while (word < after.size()) {
        const auto d = tolm_core::text::decode_utf8(after, word);
        if (!(lsp::is_alphanumeric(d.code_point) || d.code_point == U'-' || d.code_point == U'_')) break;
        if (after.substr(word).starts_with("->")) break;
        word += d.length;
    }
    return word;
}

std::size_t identifier_length(std::string_view after) {
    std::size_t word = 0;
    while (word < after.size()) {
        const auto d = tolm_core::text::decode_utf8(after, word);
        if (!lsp::is_identifier_char(d.code_point) && d.code_point != U'$') break;
        word += d.length;
    }
    return word;
}

std::size_t property_name_start(std::string_view before) {
    std::size_t start = before.size();
    while (start > 0) {
        std::size_t lead = start - 1;
        while (lead > 0 && tolm_core::text::is_utf8_continuation(static_cast<unsigned char>(before[lead]))) --lead;
        if (!lsp::is_identifier_char(tolm_core::text::decode_utf8(before, lead).code_point)) break;
        start = lead;
    }
    return start;
}

static void append_macro_completions(std::vector<FormatCompletionItem>& out,
                                     const registries::SugarCubeRegistry& registry, std::string_view typed,
                                     std::uint32_t line, std::uint32_t character, std::string_view text,
                                     std::size_t offset, std::optional<tolm_core::workspace::FormatVersion> version) {
    const std::string_view after = text.substr(std::min(offset, text.size()));
    // The item writes over the rest of the name under the cursor too; right
    // after "<<", "=" and "-" are names of their own ("<<=$gold>>").
    std::string_view following = after.substr(0, name_word_length(after));
    const bool sign_name = typed.empty() && (after.starts_with('=') || after.starts_with('-'));
    if (sign_name) following = after.substr(0, 1);
    // The rest of the passage after the name: SugarCube's lookahead reads a
    // call's arguments over lines.
    std::string_view passage_rest = after.substr(following.size());
    passage_rest = passage_rest.substr(0, passage_rest.find("\n::"));

    // A call that goes on after its name to its ">>" has its arguments
    // (and its closing tag, if any) written already: "<<go|to "Cellar">>"
    // takes the name alone, not a second call.
    // SugarCube's lookahead reads a quoted string as one unit: the ">>" of
    // <<link "Buy <<=$gold>>">> is the one after the string.
    const bool blank_next = !passage_rest.empty() && std::string_view(" \t\r\n").find(passage_rest.front()) !=
                                                         std::string_view::npos;
    const std::size_t call_close = macro_call_close(passage_rest);
    const std::string current = std::string(typed) + std::string(following);
    // The passage's tags before the call's "<<" and after the call (after
    // its ">>" where it has one), read once for every name offered.
    const std::size_t cursor = std::min(offset, text.size());
    std::size_t call_open = cursor - std::min(typed.size(), cursor);
    if (text.substr(0, call_open).ends_with("<<")) call_open -= 2;
    const std::size_t passage_start = passage_start_at(text, call_open);
    const std::string_view before = text.substr(passage_start, call_open - passage_start);
    const std::string_view after_call =
        call_close == std::string_view::npos ? passage_rest : passage_rest.substr(call_close + 2);
    const auto closed_names =
        names_with_own_closing_tag(before, read_macro_tags(before), after_call, read_macro_tags(after_call));
    auto own_closing_follows = [&](std::string_view name) { return !name.empty() && closed_names.contains(name); };
    const bool closed_later = call_close != std::string_view::npos && own_closing_follows(current);
    // The arguments start right after the name, a blank or not
    // ("<<do/redo>>", "<<link[[Go]]>>"): a call that has them is written
    // already.
    const bool name_only = call_close != std::string_view::npos && call_close > 0;
    // Where the call is written already, only a name that fits it as it
    // stands: a container's closing tag names it, and a macro without a
    // body takes no closing tag.
    if (name_only) {
        const auto* builtin = macros::lookup::find_macro(current);
        const auto custom = registry.custom_macros.entries().find(current);
        // A closing tag later in the passage names a container even where
        // the story does not define the macro (a library loaded at run
        // time): a name without a body would leave that tag orphaned.
        const bool container = (builtin && builtin->body == macros::MacroBodyKind::Container) ||
                               (custom != registry.custom_macros.entries().end() && custom->second.is_container) ||
                               closed_later;
        const CompletionTextEdit range = typed_text_edit("", typed, line, character, following);
        std::vector<FormatCompletionItem> names;
        std::unordered_set<std::string> offered;
        append_builtin_macros(names, offered, typed, range, true, text, offset, version);
        append_custom_macros(names, offered, registry, typed, range, true, version);
        for (auto& item : names) {
            const std::string name = item.data ? item.data->value("name", "") : "";
            const auto* other = macros::lookup::find_macro(name);
            const auto other_custom = registry.custom_macros.entries().find(name);
            const bool other_container =
                (other && other->body == macros::MacroBodyKind::Container) ||
                (other_custom != registry.custom_macros.entries().end() && other_custom->second.is_container);
            if (!(container ? name == current : !other_container)) continue;
            // "<<print$gold>>" reads alike, but a blank keeps the name apart.
            if (sign_name && !blank_next && item.text_edit) item.text_edit->new_text += ' ';
            out.push_back(std::move(item));
        }
        return;
    }
    // The item writes over the name typed and the rest of its word, and
    // leaves what follows as it stands: an editor that writes over the word
    // before the cursor alone (Neovim) keeps it too.
    const CompletionTextEdit range = typed_text_edit("", typed, line, character, following);
    const std::size_t first = out.size();
    std::unordered_set<std::string> offered;
    append_builtin_macros(out, offered, typed, range, false, text, offset, version);
    append_custom_macros(out, offered, registry, typed, range, false, version);
    // "<<no|br>>" whose own "<</nobr>>" follows: the call and its closing
    // tag are written but for the arguments; only the items of that name fit.
    if (closed_later) {
        out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                                 [&](const FormatCompletionItem& item) {
                                     return !item.data || item.data->value("name", "") != current;
                                 }),
                  out.end());
    }
    // What the call has written already after the name, an item does not
    // bring again: the ">>" that closes it ("<<go|>>"), and the closing
    // tag of its own that follows ("<<li|>><</link>>").
    const bool closed_here = call_close == 0;
    for (std::size_t i = first; i < out.size(); ++i) {
        auto& item = out[i];
        const std::string name = item.data ? item.data->value("name", "") : "";
        const bool tag_follows = own_closing_follows(name);
        auto fit = [&](std::string& written) {
            if (tag_follows) {
                if (const std::size_t open_end = written.find(">>"); open_end != std::string::npos) {
                    written.resize(open_end + 2);
                }
            }
            if (closed_here && written.ends_with(">>")) written.resize(written.size() - 2);
        };
        if (item.text_edit) fit(item.text_edit->new_text);
        if (item.insert_text) fit(*item.insert_text);
    }
}

void build_macro_completions(std::vector<FormatCompletionItem>& out, const registries::SugarCubeRegistry& registry,
                             std::string_view typed, std::uint32_t line, std::uint32_t character,
                             std::string_view text, std::size_t offset,
                             std::optional<tolm_core::workspace::FormatVersion> version) {
    const std::size_t first = out.size();
    append_macro_completions(out, registry, typed, line, character, text, offset, version);
    // In "<<percent_st" eglot matches the items by what follows "percent_".
    for (std::size_t i = first; i < out.size(); ++i) {
        auto& insert = out[i].insert_text;
        if (insert) insert = editor_word_text(std::move(*insert), typed);
    }
}

void build_close_tag_completions(std::vector<FormatCompletionItem>& out, const registries::SugarCubeRegistry& registry,
                                 std::string_view typed, std::uint32_t line, std::uint32_t character,
                                 std::string_view text, std::size_t offset,
                                 std::optional<tolm_core::workspace::FormatVersion> version) {
    // The macros a closing tag closes: the built-in ones that take a body of
    // their own (a child tag's clause, <<case>>'s, ends at the next child
    // tag or the parent's closing tag) and the story's containers.
    macros::classifiers::NameSet closers;
    for (const auto& macro : macros::BUILTIN_MACROS) {
        if (macro.body == macros::MacroBodyKind::Container && lsp::defined_for(macro, version)) {
            closers.emplace(macro.name);
        }
    }
    for (const auto& [name, entry] : registry.custom_macros.entries()) {
        if (entry.is_container && (!entry.is_widget || lsp::has_container_widgets(version))) closers.insert(name);
    }
    const std::size_t cursor = std::min(offset, text.size());
    const std::size_t passage_start = passage_start_at(text, cursor);
    const auto open_calls =
        build_open_macro_stack_at_offset(text.substr(passage_start), cursor - passage_start, closers);
    const std::string_view after = line_of(text.substr(cursor));
    std::unordered_set<std::string> used;
    for (auto it = open_calls.rbegin(); it != open_calls.rend(); ++it) {
        if (used.contains(*it) || !std::string_view(*it).starts_with(typed)) continue;
        // Innermost first.
        out.push_back(close_tag_item(*it, fmt::format("0_{:02}", used.size()), typed, line, character, after));
        used.insert(*it);
    }
    if (!used.empty()) return;
    for (const auto& name : closers) {
        if (!std::string_view(name).starts_with(typed) || !used.insert(name).second) continue;
        out.push_back(close_tag_item(name, "1", typed, line, character, after));
    }
}

void build_template_completions(std::vector<FormatCompletionItem>& out, const registries::SugarCubeRegistry& registry,
                                std::string_view typed, std::uint32_t line, std::uint32_t character,
                                std::string_view following) {
    const std::string typed_lower = tolm_core::text::unicode_lowercase(typed);
    for (const auto& [key, entry] : registry.templates.entries()) {
        std::string_view name = key;
        if (name.starts_with('?')) name.remove_prefix(1);
        if (!typed.empty() && !tolm_core::text::unicode_lowercase(name).starts_with(typed_lower)) continue;
        FormatCompletionItem item;
        item.label = fmt::format("?{}", name);
        item.detail = "Template";
        item.sort_text = fmt::format("3_{}", name);
        item.filter_text = std::string(name);
        item.insert_text = std::string(name);
        item.text_edit = typed_text_edit(std::string(name), typed, line, character, following);
        item.data = nlohmann::json{{"type", "template"}, {"name", name}};
        item.kind = completion_kind::Function;
        out.push_back(std::move(item));
    }
}

LinkEnd link_end(std::string_view after) {
    const std::string_view line = line_of(after);
    const std::size_t word = name_word_length(line);
    const std::string_view rest = line.substr(word);
    const std::size_t close = rest.find("]]");
    const bool closes_later = close != std::string_view::npos && close < rest.find("[[");
    bool goes_on = closes_later;
    for (std::string_view marker : {"]", "|", "->", "<-"}) goes_on = goes_on || rest.starts_with(marker);
    if (!goes_on) return {"]]", {}};
    // The rest of the target up to the markup that ends it.
    std::size_t end = line.size();
    for (std::string_view marker : {"]", "|", "->", "<-", "[["}) end = std::min(end, line.find(marker));
    // Blanks before that markup stay as written.
    while (end > word && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    return {{}, line.substr(0, std::max(word, end))};
}

void build_passage_name_completions(std::vector<FormatCompletionItem>& out,
                                    const tolm_core::workspace::Workspace& workspace, std::string_view typed,
                                    const MacroContext& macro_context, const NameAtCursor& at) {
    const std::string detail = passage_detail(macro_context);
    for (auto& name : workspace.all_passage_names()) {
        if (at.link && at.link_reader && plugin::why_link_unreadable(*at.link_reader, name, {&*at.link, 1})) continue;
        std::string written;
        if (at.link) {
            written = name;
        } else if (!macro_context) {
            written = at.quote ? tolm_core::js::escape_string_content(name, *at.quote) : name;
        } else {
            // A macro argument: in its quotes, escaped for them; bare, the
            // name as it stands where the macro reads that as the name,
            // else the name in double quotes. What is written must read
            // back as the name.
            auto argument = written_argument(name, at.quote, at.link_reader);
            if (!argument) continue;
            written = std::move(*argument);
        }
        const std::string_view rank = (!typed.empty() && typed == name) ? "0" : name == "Start" ? "1" : "2";
        FormatCompletionItem item;
        item.label = name;
        item.detail = detail;
        item.sort_text = fmt::format("{}_{}", rank, name);
        // The editor filters by the text it replaces: the name as written.
        std::string text = written + std::string(at.closing);
        item.filter_text = std::move(written);
        item.text_edit = typed_text_edit(text, at.typed, at.line, at.character);
        item.text_edit->end_character += static_cast<std::uint32_t>(tolm_core::text::utf16_length(at.following));
        item.insert_text = std::move(text);
        nlohmann::json data{{"type", "passage"}, {"name", name}};
        if (macro_context) {
            data["macro_name"] = macro_context->first;
            data["has_body"] = macro_context->second;
        }
        item.data = std::move(data);
        item.preselect = rank != "2";
        item.kind = completion_kind::Module;
        out.push_back(std::move(item));
    }
}

void build_global_property_completions(std::vector<FormatCompletionItem>& out, std::string_view object_name) {
    const auto& globals = macros::globals::BUILTIN_GLOBALS;
    auto it = std::find_if(globals.begin(), globals.end(), [&](const auto& g) { return g.name == object_name; });
    if (it == globals.end() || !it->members) return;
    for (const auto& member : *it->members) {
        FormatCompletionItem item;
        item.label = std::string(member.name);
        item.detail = std::string(member.description);
        item.filter_text = std::string(member.name);
        item.insert_text = std::string(member.name);
        item.kind = member.is_method ? completion_kind::Method : completion_kind::Property;
        out.push_back(std::move(item));
    }
}

}  // namespace tolm_formats::sugarcube
