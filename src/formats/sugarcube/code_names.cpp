// The names of the bindings of SugarCube's code, as the passage parse and
// its JavaScript analysis read a story passage's body: the code SugarCube
// runs, and nothing of the markup around it.
#include <algorithm>

#include "core/js/references.hpp"
#include "core/text.hpp"
#include "formats/sugarcube/ast.hpp"
#include "formats/sugarcube/js/js_annotate.hpp"
#include "formats/sugarcube/js/js_preprocess.hpp"
#include "formats/sugarcube/js/js_walk.hpp"
#include "formats/sugarcube/js/name_use_recording.hpp"
#include "formats/sugarcube/macros/globals.hpp"
#include "formats/sugarcube/parser/body_parse.hpp"
#include "formats/sugarcube/parser/extraction.hpp"
#include "formats/sugarcube/sugarcube_plugin.hpp"

namespace tolm_formats::sugarcube {

namespace {

using tolm_core::ByteRange;

// SugarCube evaluates a backquoted argument of any macro as an expression;
// the macros that take code have theirs analysed whole.
void analyse_backquoted(const ast::AstNode::Macro& m) {
    // A macro that already has an analysis was covered by `annotate_js`, so this must run after
    // it.
    if (m.js_analysis || m.args.find('`') == std::string_view::npos) return;
    const std::size_t start = ast::arguments_start(m);
    for (const ByteRange argument : parser::extraction::argument_ranges(m.args)) {
        const std::string_view written = std::string_view(m.args).substr(argument.start, argument.length());
        // Three bytes is the least that leaves a character between two backquotes; an argument
        // only partly in backquotes is skipped too.
        if (written.size() < 3 || written.front() != '`' || written.back() != '`') continue;
        const std::string_view code = written.substr(1, written.size() - 2);
        if (tolm_core::text::trim(code).empty()) continue;
        // The offset makes recorded positions relative to the passage body, and the 1 steps over
        // the opening backquote. In a body that is just <<link `$a`>>, the tag ends at 13 and the
        // arguments are 4 bytes long, so they start at 7 and the code at 8. The return value is
        // not used: what matters is the names that `recording` in `code_names` collects meanwhile.
        js::js_annotate::analyze_js_snippet(code, start + argument.start + 1, false);
    }
}

}  // namespace

// Runs the ordinary analyses while a recording is alive, then keeps the recorded uses whose bytes
// spell `name`. The result is ordered by position, with one entry for each start offset.
std::vector<plugin::CodeName> SugarCubePlugin::code_names(std::string_view text, plugin::CodeSource source,
                                                          std::string_view name) const {
    std::vector<plugin::CodeName> out;
    // An empty name would be found in any text, so it is ruled out first; a text without the name
    // is spared the parse.
    if (name.empty() || text.find(name) == std::string_view::npos) return out;
    // Must exist before the analyses below start, since its uses are read only after they finish.
    const js::NameUseRecording recording;
    if (source == plugin::CodeSource::Script) {
        ast::PassageAst tree;
        js::js_annotate::annotate_js(tree, text, true, true);
    } else {
        parser::ReadBody read = parser::read_passage_body(text, ast::PassageBodyKind::Story, false);
        js::js_annotate::annotate_js(read.tree, read.text, false, true);
        ast::walk_all_nodes(read.tree.nodes, [&](const ast::AstNode& node) {
            if (const auto* m = node.get_if<ast::AstNode::Macro>()) analyse_backquoted(*m);
        });
    }
    for (const auto& use : recording.uses()) {
        const ByteRange bytes = use.bytes;
        // The check is made against the caller's `text`, not `read.text`, so each returned range
        // can be used on the text passed in. The bound comes first to keep `substr` within it.
        if (bytes.end <= text.size() && text.substr(bytes.start, bytes.length()) == name) out.push_back(use);
    }
    // Code that two readings analyse (a macro's arguments) counts once.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.bytes.start < b.bytes.start; });
    // `unique` drops only neighbouring duplicates, so it relies on the sort just above.
    out.erase(std::unique(out.begin(), out.end(),
                          [](const auto& a, const auto& b) { return a.bytes.start == b.bytes.start; }),
              out.end());
    return out;
}

// Returns the first reason that applies, or nothing if the name can be used. The operator and
// sigil tests matter only for calls from markup; the other tests apply to both.
std::optional<std::string> SugarCubePlugin::why_function_name_unusable(std::string_view name, bool in_markup) const {
    if (auto why = tolm_core::js::why_not_binding_name(name)) return why;
    const std::string quoted = "'" + std::string(name) + "'";
    if (in_markup && js::js_preprocess::is_operator_word(name)) {
        return quoted + " is an operator in the code of SugarCube's markup, where the function is called";
    }
    if (in_markup && (name.front() == '$' || name.front() == '_')) {
        return quoted + " reads as a variable in the code of SugarCube's markup, where the function is called";
    }
    // JavaScript does not reserve `undefined`, `NaN` and `Infinity`: they are global properties,
    // so they are listed here by name.
    if (js::js_walk::is_js_global(name) || js::js_walk::is_sugarcube_global(name) ||
        macros::globals::is_builtin_function(name) || name == "undefined" || name == "NaN" || name == "Infinity") {
        return quoted + " is a global name of SugarCube or the browser";
    }
    return std::nullopt;
}

}  // namespace tolm_formats::sugarcube
