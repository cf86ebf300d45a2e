// The strings of SugarCube's code, as the passage parse and its JavaScript
// analysis read a story passage's body, and as SugarCube reads the arguments
// of every macro call: a quoted argument is evaluated as a JavaScript string.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/js/node.hpp"
#include "core/js/parser.hpp"
#include "core/text.hpp"
#include "formats/plugin/code_strings.hpp"
#include "formats/plugin/html_strings.hpp"
#include "formats/sugarcube/ast.hpp"
#include "formats/sugarcube/js/js_annotate.hpp"
#include "formats/sugarcube/js/js_preprocess.hpp"
#include "formats/sugarcube/parser/body_parse.hpp"
#include "formats/sugarcube/parser/comment.hpp"
#include "formats/sugarcube/parser/extraction.hpp"
#include "formats/sugarcube/sugarcube_plugin.hpp"

namespace tolm_formats::sugarcube {

namespace {

using tolm_core::ByteRange;

// How SugarCube's own code reads a string: always as a passage name, never
// (a link's text, a title, an id or a selector), or as a message it shows
// as text.
enum class Use : std::uint8_t { Certain, Never, Message };
constexpr int kEvery = -1;
struct ArgumentUse {
    int index = 0;  // kEvery: every argument
    Use use = Use::Certain;
};
using Uses = std::vector<ArgumentUse>;

// The arguments of a macro that its handler always reads as a passage name
// (a string argument; an object one is link markup), and those it never
// reads so. Passages: goto and include (display in older versions) the
// first, link and button (click in older versions) the second, back and
// return the second, choice the first, actions every one. Never: the text
// of the links (link, button and back's first argument, also when it is the
// only one; choice's second), the selectors and class names of the DOM
// macros, the ids of the audio macros, the delays of timed, repeat and
// next, type's speed, the variable named by an input macro, script's
// language and include's element.
Uses macro_uses(std::string_view macro) {
    if (macro == "goto" || macro == "display" || macro == "choice" || macro == "include") {
        Uses out{{0, Use::Certain}};
        if (macro == "choice") out.push_back({1, Use::Never});
        if (macro == "include") out.push_back({1, Use::Never});
        return out;
    }
    if (macro == "link" || macro == "button" || macro == "click" || macro == "back" || macro == "return") {
        return {{0, Use::Never}, {1, Use::Certain}};
    }
    if (macro == "actions") return {{kEvery, Use::Certain}};
    static constexpr std::string_view kFirstNever[] = {
        "linkappend", "linkprepend", "linkreplace", "replace",     "append",       "prepend",
        "remove",     "copy",        "audio",       "track",       "playlist",     "createplaylist",
        "createaudiogroup", "removeaudiogroup", "removeplaylist", "timed", "repeat", "next",
        "type",       "checkbox",    "cycle",       "listbox",     "numberbox",    "radiobutton",
        "textarea",   "textbox",     "script"};
    if (std::find(std::begin(kFirstNever), std::end(kFirstNever), macro) != std::end(kFirstNever)) {
        return {{0, Use::Never}};
    }
    if (macro == "addclass" || macro == "removeclass" || macro == "toggleclass" || macro == "cacheaudio") {
        return {{kEvery, Use::Never}};
    }
    return {};
}

// The code as written with its blanks and SugarCube's global prefix left out.
std::string plain_reference(std::string_view written) {
    std::string out(written);
    std::erase_if(out, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    if (out.rfind("SugarCube.", 0) == 0) out.erase(0, 10);
    return out;
}

// The functions of SugarCube's API that read a string argument as a passage
// name: Engine.play, Story.get, Story.has, State.hasPlayed and
// Dialog.wikiPassage (also chained after another of Dialog's methods) their
// first, setPageElement its second; hasVisited,
// visited, lastVisited and tags every one. And those that read one as
// anything else: the titles and class names of Dialog.setup and
// Dialog.create, the id of setPageElement, a macro's name given to Macro,
// the selectors and ids of jQuery and the DOM, the class, tag and element
// names the DOM looks elements up by, class names.
Uses call_uses(std::string_view written) {
    const std::string callee = plain_reference(written);
    // Dialog's methods chain: "Dialog.create('Map').wikiPassage('Map')".
    if (callee == "Engine.play" || callee == "Story.get" || callee == "Story.has" || callee == "State.hasPlayed" ||
        (callee.starts_with("Dialog.") && callee.ends_with(".wikiPassage"))) {
        return {{0, Use::Certain}};
    }
    if (callee == "hasVisited" || callee == "visited" || callee == "lastVisited" || callee == "tags") {
        return {{kEvery, Use::Certain}};
    }
    if (callee == "setPageElement") return {{0, Use::Never}, {1, Use::Certain}};
    if (callee == "Dialog.setup" || callee == "Dialog.create") return {{0, Use::Never}, {1, Use::Never}};
    if (callee == "Macro.add" || callee == "Macro.delete" || callee == "Macro.get" || callee == "Macro.has" ||
        callee == "$" || callee == "jQuery" || callee == "document.getElementById" ||
        callee == "document.querySelector" || callee == "document.querySelectorAll") {
        return {{0, Use::Never}};
    }
    for (const std::string_view method :
         {".addClass", ".removeClass", ".toggleClass", ".hasClass", ".getElementsByClassName", ".getElementsByTagName",
          ".getElementsByTagNameNS", ".getElementsByName", ".classList.add", ".classList.remove", ".classList.toggle",
          ".classList.contains", ".classList.replace"}) {
        if (callee.ends_with(method)) return {{kEvery, Use::Never}};
    }
    return {};
}


std::optional<Use> use_of(const Uses& uses, std::size_t index) {
    for (const auto& use : uses) {
        if (use.index == kEvery || static_cast<std::size_t>(use.index) == index) return use.use;
    }
    return std::nullopt;
}

bool is_string(const tolm_core::js::JsNode& node) {
    const auto syntax = tolm_core::js::syntax_of(node);
    return syntax == tolm_core::js::JsSyntax::StringLiteral || syntax == tolm_core::js::JsSyntax::TemplateLiteral;
}

// The calls that take an error's message: an Error made (thrown, or handed
// to SugarCube, which catches what a macro's handler throws) and a macro
// handler's this.error. SugarCube's error view writes the message as text:
// markup there is never run.
bool is_error_message_callee(std::string_view written) {
    static constexpr std::string_view kErrors[] = {"this.error", "Error",       "TypeError", "RangeError",
                                                   "SyntaxError", "ReferenceError", "EvalError", "URIError"};
    const std::string callee = plain_reference(written);
    return std::find(std::begin(kErrors), std::end(kErrors), callee) != std::end(kErrors);
}

// The string literals that make up the message `message`: the literal
// itself, the parts of a concatenation, the results of a conditional.
void message_literals(const tolm_core::js::JsNode& message, std::unordered_map<std::size_t, Use>& out) {
    using tolm_core::js::JsSyntax;
    const auto syntax = tolm_core::js::syntax_of(message);
    if (is_string(message)) {
        out.emplace(message.start_byte(), Use::Message);
    } else if (syntax == JsSyntax::Parenthesized) {
        message_literals(tolm_core::js::inner_of(message), out);
    } else if (syntax == JsSyntax::Conditional) {
        message_literals(tolm_core::js::consequent_of(message), out);
        message_literals(tolm_core::js::alternate_of(message), out);
    } else if (syntax == JsSyntax::Binary) {
        const auto operation = tolm_core::js::operation_of(message);
        if (operation.op != "+") return;
        message_literals(operation.left, out);
        message_literals(operation.right, out);
    }
}

// How the calls of SugarCube's API in `script` read its string literals
// given to them as arguments, by the start of the literal; and the string
// assigned to Config.passages.start, the passage SugarCube starts at.
std::unordered_map<std::size_t, Use> literal_uses(std::string_view script) {
    std::unordered_map<std::size_t, Use> out;
    if (script.find('(') == std::string_view::npos && script.find("start") == std::string_view::npos) return out;
    const auto outcome = tolm_core::js::parse_js(script, tolm_core::js::kModeScript);
    outcome.with_program([&](const tolm_core::js::JsProgram* program) {
        if (!program) return;
        tolm_core::js::walk_preorder(program->root, [&](const tolm_core::js::JsNode& node) {
            const auto syntax = tolm_core::js::syntax_of(node);
            if (syntax == tolm_core::js::JsSyntax::Assignment) {
                const auto assignment = tolm_core::js::operation_of(node);
                if (assignment.op == "=" && assignment.left && assignment.right && is_string(assignment.right) &&
                    plain_reference(assignment.left.text()) == "Config.passages.start") {
                    out.emplace(assignment.right.start_byte(), Use::Certain);
                }
                return true;
            }
            if (syntax != tolm_core::js::JsSyntax::Call && syntax != tolm_core::js::JsSyntax::New) return true;
            const auto call = tolm_core::js::call_of(node);
            if (!call.callee) return true;
            if (is_error_message_callee(call.callee.text())) {
                if (!call.arguments.empty()) message_literals(call.arguments[0], out);
                return true;
            }
            if (syntax != tolm_core::js::JsSyntax::Call) return true;
            const auto uses = call_uses(call.callee.text());
            if (uses.empty()) return true;
            for (std::size_t i = 0; i < call.arguments.size(); ++i) {
                const auto use = use_of(uses, i);
                if (!use) continue;
                if (is_string(call.arguments[i])) out.emplace(call.arguments[i].start_byte(), *use);
            }
            return true;
        });
    });
    return out;
}

void mark(plugin::CodeString& found, std::optional<Use> use) {
    found.certain = use == Use::Certain;
    found.never = use == Use::Never;
    found.markup_as_text = found.markup_as_text || use == Use::Message;
}

// Marks the strings of the JavaScript `code` that SugarCube's API reads.
void mark_uses(std::string_view code, std::vector<plugin::CodeString>& strings) {
    if (strings.empty()) return;
    const auto uses = literal_uses(code);
    for (auto& found : strings) {
        const auto use = uses.find(found.content.start - 1);
        mark(found, use == uses.end() ? std::nullopt : std::optional<Use>(use->second));
    }
}

// The strings of a script, those SugarCube's API reads marked.
std::vector<plugin::CodeString> script_strings(std::string_view script) {
    auto out = plugin::script_strings(script);
    mark_uses(script, out);
    return out;
}

// The literals of a macro's argument text as SugarCube's argument lexer
// reads them, comments blanked: quoted strings, which it evaluates as
// JavaScript, and the string literals of the code of a backquoted
// expression; link markup ("[[...]]", "[img[...]]") is passed over whole.
// Offsets are those of `args`.
std::vector<ByteRange> argument_literals(std::string_view stripped) {
    std::vector<ByteRange> out;
    std::size_t i = 0;
    const auto skip_quoted = [&](char quote) {
        std::size_t j = i + 1;
        while (j < stripped.size() && stripped[j] != quote) j += stripped[j] == '\\' ? 2 : 1;
        return std::min(j + 1, stripped.size());
    };
    while (i < stripped.size()) {
        const char c = stripped[i];
        if (c == '"' || c == '\'') {
            const std::size_t end = skip_quoted(c);
            out.push_back({i, end});
            i = end;
        } else if (c == '`') {
            const std::size_t end = skip_quoted(c);
            const std::string_view expression = stripped.substr(i, end - i);
            if (auto literal = parser::extraction::backquoted_string(expression)) {
                out.push_back({i + literal->literal.start, i + literal->literal.end});
            } else if (expression.size() >= 2 && expression.back() == '`') {
                const std::size_t code = i + 1;
                for (const auto& found : plugin::script_strings(expression.substr(1, expression.size() - 2))) {
                    out.push_back({code + found.content.start - 1, code + found.content.end + 1});
                }
            }
            i = end;
        } else if (c == '[' && i + 1 < stripped.size() && (stripped[i + 1] == '[' || stripped.substr(i, 5) == "[img[")) {
            const std::size_t close = stripped.find("]]", i);
            i = close == std::string_view::npos ? stripped.size() : close + 2;
        } else {
            ++i;
        }
    }
    return out;
}

// How a macro's handler reads the literal `literal` of its arguments (`args`
// as written, offsets of theirs): the use of the argument it is, whole or as
// the one literal of a backquoted expression; a literal inside an argument
// that is never a passage name is none either.
std::optional<Use> argument_use(std::string_view args, const std::vector<ByteRange>& arguments, const Uses& uses,
                                ByteRange literal) {
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const ByteRange argument = arguments[index];
        if (literal.start < argument.start || literal.end > argument.end) continue;
        const auto use = use_of(uses, index);
        if (use == Use::Never) return use;
        const std::string_view written = args.substr(argument.start, argument.length());
        if (literal == argument) return use;
        if (auto single = parser::extraction::backquoted_string(written);
            single && argument.start + single->literal.start == literal.start &&
            argument.start + single->literal.end == literal.end) {
            return use;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::vector<plugin::CodeString> SugarCubePlugin::code_strings(std::string_view text,
                                                              plugin::CodeSource source) const {
    if (source == plugin::CodeSource::Script) return script_strings(text);
    parser::ReadBody read = parser::read_passage_body(text, ast::PassageBodyKind::Story, false);
    js::js_annotate::annotate_js(read.tree, read.text, false, true);
    std::vector<plugin::CodeString> out;
    // Literals inside a comment of a macro's arguments are no strings: the
    // macro's argument text and that text with its comments blanked.
    std::string_view args;
    std::size_t args_start = 0;
    std::string stripped;
    const auto in_comment = [&](std::size_t at) {
        return at >= args_start && at - args_start < stripped.size() &&
               stripped[at - args_start] != args[at - args_start];
    };
    const auto add = [&](ByteRange literal, std::optional<Use> use = std::nullopt) {
        if (in_comment(literal.start)) return;
        if (auto found = plugin::literal_string(text, literal)) {
            mark(*found, use);
            out.push_back(std::move(*found));
        }
    };
    const auto add_analysis = [&](const ast::JsAnalysis& analysis) {
        for (const auto& literal : analysis.literal_spans) {
            if (literal.kind == 0) add({literal.start, literal.end});
        }
    };
    // Code read in full, read as JavaScript: the analysis records no string
    // passed straight to a call.
    // Macro arguments are TwineScript, whose operator words ("gt", "to")
    // are read as JavaScript's to find the calls.
    const auto add_code = [&](std::size_t start, std::size_t end, bool twinescript) {
        if (end <= start || end > text.size()) return;
        const std::string_view code = text.substr(start, end - start);
        auto found_strings = plugin::script_strings(code);
        if (found_strings.empty()) return;
        std::unordered_map<std::size_t, Use> uses;
        if (twinescript) {
            const auto rewritten = js::js_preprocess::preprocess_for_js(code, true);
            for (const auto& [at, use] : literal_uses(rewritten.code)) uses.emplace(rewritten.map_to_original(at), use);
        } else {
            uses = literal_uses(code);
        }
        for (auto& found : found_strings) {
            const auto use = uses.find(found.content.start - 1);
            mark(found, use == uses.end() ? std::nullopt : std::optional<Use>(use->second));
            found.content = {found.content.start + start, found.content.end + start};
            if (!in_comment(found.content.start - 1)) out.push_back(std::move(found));
        }
    };
    ast::walk_all_nodes(read.tree.nodes, [&](const ast::AstNode& node) {
        if (const auto* m = node.get_if<ast::AstNode::Macro>()) {
            stripped.clear();
            // A widget's own name is a macro's name, never a passage's.
            if (m->name == "widget") return;
            if (m->js_analysis && m->name == "script" && m->body) {
                add_analysis(*m->js_analysis);
                // The body's text, the code a <<script>> runs.
                std::optional<std::size_t> start;
                std::size_t end = 0;
                for (const auto& child : *m->body) {
                    if (const auto* t = child.get_if<ast::AstNode::Text>()) {
                        if (!start) start = t->span.start;
                        end = t->span.end;
                    }
                }
                if (start) add_code(*start, end, false);
                return;
            }
            const std::size_t start = ast::arguments_start(*m);
            if (start + m->args.size() > text.size()) return;
            args = m->args;
            args_start = start;
            stripped = parser::comment::strip_comments(m->args);
            if (m->js_analysis) {
                add_analysis(*m->js_analysis);
                add_code(start, start + m->args.size(), true);
            }
            // The arguments of every call, known macro or not: SugarCube
            // reads each quoted one as a string.
            if (!m->js_analysis) {
                const auto uses = macro_uses(m->name);
                const auto arguments = parser::extraction::argument_ranges(m->args);
                for (const auto& literal : argument_literals(stripped)) {
                    add({start + literal.start, start + literal.end},
                        argument_use(m->args, arguments, uses, literal));
                }
            }
        } else if (const auto* p = node.get_if<ast::AstNode::PrintShorthand>()) {
            stripped.clear();
            const std::size_t before = out.size();
            if (p->js_analysis) add_analysis(*p->js_analysis);
            for (std::size_t i = before; i < out.size(); ++i) out[i].markup_as_text = p->is_dash;
        }
    });
    stripped.clear();
    // The JavaScript of the event-handler attributes of the HTML in the
    // markup, outside the bodies that SugarCube keeps as they are.
    std::vector<tolm_core::ByteRange> markup;
    ast::walk_depth_first(
        read.tree.nodes,
        [&](const ast::AstNode& node) {
            if (const auto* t = node.get_if<ast::AstNode::Text>()) markup.push_back({t->span.start, t->span.end});
        },
        [](const ast::AstNode& node, auto&& children) {
            if (const auto* m = node.get_if<ast::AstNode::Macro>(); m && m->name == "script") return;
            ast::for_each_child_list(node, children);
        });
    for (auto& found : plugin::event_handler_strings(plugin::start_tags(text, markup), mark_uses)) {
        out.push_back(std::move(found));
    }
    if (read.tree.js_analysis) add_analysis(*read.tree.js_analysis);
    for (const auto& analysis : read.tree.setters) add_analysis(analysis);
    for (const auto& analysis : read.tree.element_analyses) add_analysis(analysis);
    // An argument the analysis reads too counts once.
    plugin::order_once(out);
    return out;
}

}  // namespace tolm_formats::sugarcube
