/*
 * Reads one annotated passage into the registry along two paths. Variable accesses are gathered
 * into a list of ops, each with an optional kind that overrides its own, and are then recorded
 * with a line index of the body. Definitions (widgets, added macros, functions, templates) are
 * registered directly while walking the nodes. Accesses keep their spans as parsed, while
 * definition offsets are shifted by `base`. Gathering does not touch the registry, so it can run
 * before and apart from the recording.
 */
#include "formats/sugarcube/registries/registry_populate.hpp"

#include <algorithm>
#include <limits>

#include "core/graph/link_targets.hpp"
#include "core/text.hpp"
#include "formats/sugarcube/js/segment_spans.hpp"
#include "formats/sugarcube/parser/extraction.hpp"
#include "formats/sugarcube/parser/input_macros.hpp"
#include "formats/sugarcube/parser/predicates.hpp"

namespace tolm_formats::sugarcube::registries::registry_populate {

namespace {

using ast::AnalyzedVarOp;
using ast::AstNode;
using tolm_core::text::equals_ignore_ascii_case;

// Makes an op from a bare reference, for accesses that come without analyzed code. `code` lands in
// is_write: 0 is no write, and record_var_ops maps the number to an access kind. Value spans stay
// unset, so a caller that knows the assigned value adds them itself.
AnalyzedVarOp op_from_ref(const ast::VarRef& ref, std::uint8_t code) {
    AnalyzedVarOp op;
    op.name = ref.name;
    op.path = ref.path;
    op.span = ref.span;
    op.is_temporary = ref.is_temporary;
    op.is_write = code;
    op.segment_spans = js::js_annotate::compute_target_segment_spans(ref.name, ref.path, ref.span);
    return op;
}

// Without an analysis the answer is false, which lets the caller fall back on the parsed
// assignment target.
bool has_write_named(const ast::JsAnalysis* js, std::string_view name) {
    if (!js) return false;
    return std::any_of(js->var_ops.begin(), js->var_ops.end(),
                       [&](const AnalyzedVarOp& op) { return op.name == name && op.is_write != 0; });
}

// One `base` is added to every offset, for the passage script as well as for the code of a single
// macro or print node. The analysis offsets must therefore count from the same start in each case,
// not from the macro's own arguments.
void register_analysis(const ast::JsAnalysis& js, std::string_view passage, std::string_view file_uri,
                       std::uint64_t base, CustomMacroRegistry& macros, FunctionRegistry& functions,
                       TemplateRegistry& templates) {
    for (const auto& m : js.macro_defs) {
        macros.register_macro_add(m.name, passage, file_uri, base + m.offset, std::nullopt, m.flag != 0, m.alias_of,
                                  base + m.alias_offset);
    }
    for (const auto& t : js.template_defs) templates.register_template(t.name, passage, file_uri, base + t.offset);
    for (const auto& f : js.function_defs) {
        functions.register_function(f.name, passage, file_uri, base + f.name_start, f.param_count);
    }
}

// Compares name and start only, as the same variable can occur several times in one macro and the
// start tells the occurrences apart.
bool has_op_at(const ast::JsAnalysis* js, const ast::VarRef& ref) {
    if (!js) return false;
    return std::any_of(js->var_ops.begin(), js->var_ops.end(), [&](const AnalyzedVarOp& op) {
        return op.name == ref.name && op.span.start == ref.span.start;
    });
}

// Both ends are inclusive, so a span equal to a listed one is inside; one that merely overlaps it
// is not.
bool inside_any(ast::ByteSpan span, const std::vector<ast::ByteSpan>& spans) {
    return std::any_of(spans.begin(), spans.end(),
                       [&](const ast::ByteSpan& s) { return s.start <= span.start && span.end <= s.end; });
}

// Declared ahead because the two collectors call each other: an input macro passes its
// <<optionsfrom>> tags back to collect_macro.
void collect_macro(const ast::node::Macro& macro, std::vector<VarOpPair>& list);

// An input macro call's accesses as its handler makes them, with those of
// the <<optionsfrom>> expressions it evaluates.
void collect_input_call(const parser::input_macros::Call& call, const std::vector<ast::ByteSpan>& setters,
                        std::vector<VarOpPair>& list) {
    for (const parser::input_macros::Access& access : call.accesses) {
        if (inside_any(access.ref->span, setters)) continue;
        list.push_back({op_from_ref(*access.ref, access.is_write ? 1 : 0), std::nullopt});
    }
    for (const ast::node::Macro* tag : call.options_from) collect_macro(*tag, list);
}

// A macro's accesses: those of the code it runs where its arguments are
// code (all of them, none when the code touches no variable: `$name` in a
// string is text), else the variables its arguments name (written where
// the macro assigns, or as an input macro's handler uses them).
void collect_macro(const ast::node::Macro& macro, std::vector<VarOpPair>& list) {
    const ast::JsAnalysis* js = macro.js_analysis ? &*macro.js_analysis : nullptr;
    const bool capture = equals_ignore_ascii_case(macro.name, "capture");
    // <<capture>> runs no code: SugarCube finds its variables by their
    // pattern in the raw argument text, quoted ones too.
    if (js && !(capture && js->var_ops.empty())) {
        // An override changes only the kind that is recorded, not the op. Under <<unset>> the
        // writing ops become Unset, and ops that only read keep their own kind.
        const bool unset = equals_ignore_ascii_case(macro.name, "unset");
        for (const AnalyzedVarOp& op : js->var_ops) {
            std::optional<VarAccessKind> override_kind;
            if (unset) {
                if (op.is_write != 0) override_kind = VarAccessKind::Unset;
            } else if (capture) {
                // When the parser found the captured variable, only the op with its name and start
                // becomes Capture. Without it, each writing op does.
                if (macro.capture_var) {
                    if (op.name == macro.capture_var->name && op.span.start == macro.capture_var->span.start) {
                        override_kind = VarAccessKind::Capture;
                    }
                } else if (op.is_write != 0) {
                    override_kind = VarAccessKind::Capture;
                }
            }
            list.push_back({op, override_kind});
        }
    } else {
        const bool assignment = parser::predicates::is_assignment_macro(macro.name);
        // The setter of a link argument is code run on a click (recorded
        // with the passage's setters), not a use of its variables now.
        std::vector<ast::ByteSpan> setters;
        // Link markup with a setter has "][" between its parts, as in `[[Go|Next][$x to 1]]`, so
        // the link parser runs only when that pair occurs. Here the reference to `$x` lies within
        // the setter span and is skipped below.
        if (macro.args.find("][") != std::string::npos) {
            for (const auto& link : parser::extraction::macro_link_markup(macro)) {
                if (link.setter_span) setters.push_back(*link.setter_span);
            }
        }
        // An input macro is finished here: the return also passes over the assignment and capture
        // fallbacks below.
        if (auto call = parser::input_macros::read_call(macro)) {
            collect_input_call(*call, setters, list);
            return;
        }
        for (const ast::VarRef& ref : macro.vars) {
            // The target is left for the fallback below, which records it with the operator's own
            // kind. This branch is reached only with no analysis or an empty one, so that fallback
            // then runs for it.
            if (macro.set_assignment && ref.name == macro.set_assignment->target.name) continue;
            if (inside_any(ref.span, setters)) continue;
            list.push_back({op_from_ref(ref, assignment ? 1 : 0), std::nullopt});
        }
    }

    // Arguments the code reader could not make out still write their target.
    if (macro.set_assignment && !has_write_named(js, macro.set_assignment->target.name)) {
        const ast::VarRef& target = macro.set_assignment->target;
        AnalyzedVarOp op = op_from_ref(target, static_cast<std::uint8_t>(kind_for_operator(macro.set_assignment->op)));
        op.value_span = macro.span;
        // One value span for each segment span keeps the two lists the same length; the whole
        // macro stands for the value, as no narrower range is known.
        op.value_spans.assign(op.segment_spans.size(), macro.span);
        list.push_back({std::move(op), std::nullopt});
    }
    // Adds the captured variable only if the analysis has no op at that place; an op found there
    // was already given the Capture kind above.
    if (macro.capture_var && !has_op_at(js, *macro.capture_var)) {
        AnalyzedVarOp op = op_from_ref(*macro.capture_var, static_cast<std::uint8_t>(VarAccessKind::Capture));
        op.value_span = macro.span;
        list.push_back({std::move(op), std::nullopt});
    }
}

// Whether `args` holds the word "container" outside quoted strings.
bool has_container_keyword(std::string_view args) {
    const auto is_sep = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
    constexpr std::string_view kWord = "container";
    char quote = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const char c = args[i];
        if (quote) {
            // A quote right after a backslash does not end the string. The text inside quotes is
            // passed over, so a match can start only outside them.
            if (c == quote && (i == 0 || args[i - 1] != '\\')) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        // compare cuts its range at the end of `args`, so a shorter rest simply fails to match,
        // and the character after the word is read only when there is one.
        if (args.compare(i, kWord.size(), kWord) == 0 && (i == 0 || is_sep(args[i - 1])) &&
            (i + kWord.size() == args.size() || is_sep(args[i + kWord.size()]))) {
            return true;
        }
    }
    return false;
}

// With a name span the name is the first word, so `box container` gives `box`. Otherwise a leading
// quote delimits it: `"my box" container` gives `my box`, and an unclosed quote takes the rest.
// Without either, the whole trimmed argument text is the name. An empty result makes the caller
// register no widget.
std::string widget_name(const ast::node::Macro& macro) {
    const std::string_view args = macro.args;
    if (macro.widget_name_span) {
        const auto words = tolm_core::text::split_whitespace(args);
        return words.empty() ? std::string{} : std::string(words.front());
    }
    if (!args.empty() && (args.front() == '"' || args.front() == '\'')) {
        const std::size_t close = args.find(args.front(), 1);
        // The name starts after the opening quote, so its length is one less than the closing
        // index: in `"ab"` the close is at 3 and two characters are taken.
        return std::string(args.substr(1, close == std::string_view::npos ? args.npos : close - 1));
    }
    return std::string(tolm_core::text::trim(args));
}

// What a widget's body leads to: the literal passage targets of its links
// and navigation macros (targets that are variables, expressions such as the
// widget's own `_args[0]`, or web addresses are left out, as they are not
// passages), and the names of the macros it calls, anywhere inside it.
void widget_body_navigation(const ast::NodeList& body, std::vector<WidgetLink>& links,
                            std::vector<std::string>& calls) {
    std::vector<ast::LinkInfo> infos;
    parser::extraction::extract_links_recursive(body, infos);
    for (const auto& info : infos) {
        if (info.is_dynamic || info.target.empty() || tolm_core::graph::is_non_passage_target(info.target)) continue;
        WidgetLink link{info.target, info.form == ast::link_form::kInclude};
        // A linear search drops repeats and keeps the order of first appearance, which sorting
        // would lose.
        if (std::find(links.begin(), links.end(), link) == links.end()) links.push_back(std::move(link));
    }
    // Names go in as written and are compared with case, built-in macros among them, since nothing
    // here filters the calls.
    ast::walk_all_nodes(body, [&](const AstNode& node) {
        const auto* m = node.get_if<AstNode::Macro>();
        if (m && std::find(calls.begin(), calls.end(), m->name) == calls.end()) calls.push_back(m->name);
    });
}

}  // namespace

VarAccessKind kind_for_operator(ast::AssignmentOperator op) {
    using Op = ast::AssignmentOperator;
    // A value outside the listed operators falls out of the switch and counts as a plain write.
    switch (op) {
        case Op::To:
        case Op::Into:
        case Op::Assign:
            return VarAccessKind::Write;
        case Op::AddAssign:
        case Op::SubAssign:
        case Op::MulAssign:
        case Op::DivAssign:
        case Op::ModAssign:
            return VarAccessKind::CompoundAssign;
        case Op::Increment:
        case Op::Decrement:
            return VarAccessKind::Update;
    }
    return VarAccessKind::Write;
}

void collect_var_ops_from_nodes(const ast::NodeList& nodes, std::vector<VarOpPair>& list) {
    // Every node at any depth: SugarCube runs the macros of macro bodies,
    // of formatting (closed or not), of line markup and of table cells; but
    // no part of a <<cycle>> or <<listbox>> body, whose option tags are read
    // with their call (and anywhere else run nothing).
    const auto children = [](const AstNode& node, auto&& add) {
        // Returning without adding lists cuts the walk below this macro, while the macro itself is
        // still visited.
        const auto* macro = node.get_if<AstNode::Macro>();
        if (!macro || !parser::input_macros::takes_body_apart(*macro)) ast::for_each_child_list(node, add);
    };
    ast::walk_depth_first(nodes, [&list](const AstNode& node) {
        if (const auto* text = node.get_if<AstNode::Text>()) {
            for (const ast::VarRef& ref : text->vars) list.push_back({op_from_ref(ref, 0), std::nullopt});
        } else if (const auto* print = node.get_if<AstNode::PrintShorthand>()) {
            // An analysis that is present is used even when it lists no accesses; the bare
            // references serve only when there is none.
            if (print->js_analysis) {
                for (const AnalyzedVarOp& op : print->js_analysis->var_ops) list.push_back({op, std::nullopt});
            } else {
                for (const ast::VarRef& ref : print->vars) list.push_back({op_from_ref(ref, 0), std::nullopt});
            }
        } else if (const auto* macro = node.get_if<AstNode::Macro>()) {
            if (!parser::input_macros::is_option_tag(macro->name)) collect_macro(*macro, list);
        }
    }, children);
}

std::vector<VarOpPair> collect_passage_var_ops(const ast::PassageAst& ast) {
    std::vector<VarOpPair> ops;
    if (ast.js_analysis) {
        for (const AnalyzedVarOp& op : ast.js_analysis->var_ops) ops.push_back({op, std::nullopt});
    }
    collect_var_ops_from_nodes(ast.nodes, ops);
    // The code the passage's links run when clicked, and the code of its
    // elements' attributes.
    for (const auto* analyses : {&ast.setters, &ast.element_analyses}) {
        for (const ast::JsAnalysis& code : *analyses) {
            for (const AnalyzedVarOp& op : code.var_ops) ops.push_back({op, std::nullopt});
        }
    }
    return ops;
}

// The override decides first and the op's own code counts only without one, the same precedence
// record_var_ops uses.
bool is_write(const VarOpPair& pair) {
    return pair.override_kind ? variable_tree::is_write_kind(*pair.override_kind) : pair.op.is_write != 0;
}

// Recurses through macro bodies, so a widget or a definition nested in other macros is registered
// too. Code attached to a macro is read before its body.
void register_definitions_from_nodes(const ast::NodeList& nodes, std::string_view passage_name,
                                     std::string_view file_uri, std::uint64_t base,
                                     CustomMacroRegistry& custom_macros, FunctionRegistry& functions,
                                     TemplateRegistry& templates) {
    for (const AstNode& node : nodes) {
        if (const auto* macro = node.get_if<AstNode::Macro>()) {
            if (equals_ignore_ascii_case(macro->name, "widget")) {
                const std::string name = widget_name(*macro);
                if (!name.empty()) {
                    std::optional<std::uint64_t> arg_count;
                    if (macro->body) {
                        std::optional<std::uint64_t> max;
                        for (const AstNode& child : *macro->body) extract_widget_arg_count::scan_node(child, max);
                        // Indexes count from 0, so a body using `_args[0]` and `_args[2]` has a
                        // highest index of 2 and an argument count of 3. A body that uses none
                        // leaves the count unset. The test against the largest value keeps the
                        // addition from wrapping to 0.
                        if (max && *max < std::numeric_limits<std::uint64_t>::max()) arg_count = *max + 1;
                    }
                    // Points at the name where its span is known, else at the start of the opening
                    // tag.
                    const std::uint64_t offset =
                        base + (macro->widget_name_span ? macro->widget_name_span->start : macro->open_span.start);
                    std::vector<WidgetLink> links;
                    std::vector<std::string> calls;
                    if (macro->body) widget_body_navigation(*macro->body, links, calls);
                    custom_macros.register_widget(name, passage_name, file_uri, offset, arg_count,
                                                  has_container_keyword(macro->args), std::move(links),
                                                  std::move(calls));
                }
            }
            if (macro->js_analysis) {
                register_analysis(*macro->js_analysis, passage_name, file_uri, base, custom_macros, functions,
                                  templates);
            }
            if (macro->body) {
                register_definitions_from_nodes(*macro->body, passage_name, file_uri, base, custom_macros, functions,
                                                templates);
            }
        } else if (const auto* print = node.get_if<AstNode::PrintShorthand>()) {
            if (print->js_analysis) {
                register_analysis(*print->js_analysis, passage_name, file_uri, base, custom_macros, functions,
                                  templates);
            }
        }
    }
}

void scan_for_args_index(std::string_view text, std::optional<std::uint64_t>& max) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // The length is tested before the comparison: a sigil with fewer than five characters
        // after it cannot begin "args[". As `i` is below the size, the subtraction cannot wrap.
        if ((c != '_' && c != '$') || text.size() - i - 1 < 5 || text.compare(i + 1, 5, "args[") != 0) {
            ++i;
            continue;
        }
        // The digits start six characters after the sigil. In `_args[12]` at 0 they run from 6,
        // `j` stops on the bracket at 8, the value is 12 and the scan goes on at 9. An index that
        // is not a plain number, as in `_args[$i]`, leaves `max` as it was.
        std::size_t j = i + 6;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j > i + 6 && j < text.size() && text[j] == ']') {
            std::uint64_t value = 0;
            bool overflow = false;
            for (std::size_t k = i + 6; k < j; ++k) {
                const std::uint64_t digit = static_cast<std::uint64_t>(text[k] - '0');
                // Tested before multiplying, since unsigned arithmetic would wrap silently. An
                // index too large for 64 bits is ignored and does not raise `max`.
                if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                    overflow = true;
                    break;
                }
                value = value * 10 + digit;
            }
            if (!overflow) max = max ? std::max(*max, value) : value;
        }
        i = j + 1;
    }
}

PassageVarOps passage_var_ops(const ast::PassageAst& ast, std::string_view body) {
    // `body` must be the text that the op spans count from, or the lines come out wrong. The index
    // stores offsets and a length, not the text, so it does not need `body` to outlive this call.
    return PassageVarOps{collect_passage_var_ops(ast), variable_tree::LineIndex(body)};
}

void record_var_ops(SugarCubeRegistry& registry, const PassageVarOps& ops,
                    const classifier::ClassifiedPassage& passage, std::string_view file_uri) {
    const std::string& passage_name = passage.header.name;
    // A startup passage's writes set their variables before play.
    const bool seeding = passage.special &&
                         passage.special->behavior.kind == tolm_core::passage::SpecialPassageBehaviorKind::Startup;
    for (const VarOpPair& pair : ops.ops) {
        const AnalyzedVarOp& op = pair.op;
        // The override comes first, then the kind the op's code maps to; a code that maps to no
        // kind is recorded as a write.
        const VarAccessKind kind = pair.override_kind
                                       ? *pair.override_kind
                                       : variable_tree::var_access_kind_from_code(op.is_write).value_or(
                                             VarAccessKind::Write);
        // Spans go in without a file offset; the body start is added only when a position is
        // converted, so a passage that moves in its file keeps valid spans. The last argument
        // marks seeding for writes alone, so a read in a startup passage does not count.
        registry.variable_tree.record_var(op.name, op.is_temporary != 0, kind, passage_name, file_uri, op.span.start,
                                          op.span.end, op.path, ops.lines, op.segment_spans, op.value_span,
                                          op.value_spans, seeding && variable_tree::is_write_kind(kind));
    }
}

void register_passage_definitions(SugarCubeRegistry& registry, const ast::PassageAst& ast,
                                  const classifier::ClassifiedPassage& passage, std::string_view file_uri,
                                  std::uint64_t base) {
    const std::string& passage_name = passage.header.name;
    if (ast.js_analysis) {
        register_analysis(*ast.js_analysis, passage_name, file_uri, base, registry.custom_macros, registry.functions,
                          registry.templates);
        // Tests whether the setting is present, not its value, so an explicit false is kept as
        // well.
        if (const auto nobr = ast.js_analysis->passages_nobr) {
            registry.nobr_settings.push_back(
                NobrSetting{std::string(file_uri), passage_name, passage.header.line_offset, *nobr});
        }
    }
    register_definitions_from_nodes(ast.nodes, passage_name, file_uri, base, registry.custom_macros,
                                    registry.functions, registry.templates);
    // This list and the nobr settings only grow here. Registering the same passage again adds
    // second entries unless its old ones were removed before.
    if (ast.depends_on_version) registry.versioned_passages.push_back(VersionedPassage{std::string(file_uri), passage_name});
}

void populate_registries_from_unified_ast(SugarCubeRegistry& registry, const ast::PassageAst& ast,
                                          const classifier::ClassifiedPassage& passage, std::string_view file_uri,
                                          std::uint64_t base) {
    record_var_ops(registry, passage_var_ops(ast, passage.body), passage, file_uri);
    register_passage_definitions(registry, ast, passage, file_uri, base);
}

}  // namespace tolm_formats::sugarcube::registries::registry_populate

namespace tolm_formats::sugarcube::registries::extract_widget_arg_count {

// One `max` is passed through the whole subtree and only ever rises, so the order of the visits
// does not matter. Node kinds other than these three add nothing.
void scan_node(const ast::AstNode& node, std::optional<std::uint64_t>& max) {
    using ast::AstNode;
    if (const auto* text = node.get_if<AstNode::Text>()) {
        registry_populate::scan_for_args_index(text->text, max);
    } else if (const auto* print = node.get_if<AstNode::PrintShorthand>()) {
        registry_populate::scan_for_args_index(print->expression, max);
    } else if (const auto* macro = node.get_if<AstNode::Macro>()) {
        registry_populate::scan_for_args_index(macro->args, max);
        if (macro->body) {
            for (const AstNode& child : *macro->body) scan_node(child, max);
        }
    }
}

}  // namespace tolm_formats::sugarcube::registries::extract_widget_arg_count
