/*
 * Checks what the completion handlers answer to an editor: the proposal list, its mapping to
 * protocol fields, the documentation added when one item is resolved, and the macro classification
 * behind that text. The fixture builds a small workspace and swaps the registered SugarCube plugin
 * for a fake whose proposals, macros and sigils each test sets through a raw pointer. Requests
 * then go through the shared state lock into the real handlers, which reach the fake by way of the
 * registry. A list request needs the workspace marked as indexed first; resolve requests work
 * without that. Expected texts are compared mostly as whole strings, so a changed word or blank
 * line in the handlers fails here.
 */
#include "server/handlers/completion.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/document.hpp"
#include "formats/sugarcube/macros/lookup.hpp"
#include "formats/sugarcube/macros/records.hpp"
#include "server/handlers/macros.hpp"

namespace tolm_server::handlers::completion {
namespace {

using tolm_core::passage::Passage;
using tolm_core::passage::StoryFormat;
using tolm_formats::plugin::BuiltinMacro;
using tolm_formats::plugin::CustomMacroDetail;
using tolm_formats::plugin::CustomMacroKind;
using tolm_formats::types::FormatCompletionItem;
using helpers::markup::Markup;
namespace sc = tolm_formats::sugarcube::macros;

// Stands in for the SugarCube plugin: the real catalogue, a small custom
// macro registry, SugarCube's labels and sigils, and scripted proposals.
class FakeSugarCube : public tolm_formats::plugin::FormatPluginMut {
public:
    StoryFormat format() const override { return StoryFormat::SugarCube; }
    std::string display_name() const override { return "SugarCube"; }
    // Entries in `extra` win over the catalogue, so a test can add a macro or shadow a real one.
    // The pointer handed out refers into that vector and is valid only until the vector changes.
    const BuiltinMacro* find_macro(std::string_view name) const override {
        for (const auto& m : extra) {
            if (m.name == name) return &m;
        }
        return sc::lookup::find_macro(name);
    }
    std::optional<CustomMacroDetail> find_custom_macro_detail(std::string_view name) const override {
        for (const auto& d : customs) {
            if (d.name == name) return d;
        }
        return std::nullopt;
    }
    // These three name sets steer macros::classify: `elseif` becomes a modifier, while `widget`
    // and `set` become identifier macros. The match is by exact case, which the `Set` row in the
    // classification test relies on.
    tolm_formats::plugin::NameSet folding_modifier_names() const override { return {"elseif", "else", "case"}; }
    tolm_formats::plugin::NameSet macro_definition_macros() const override { return {"widget"}; }
    tolm_formats::plugin::NameSet variable_assignment_macros() const override { return {"set", "unset"}; }
    std::string format_macro_label(std::string_view n) const override { return "<<" + std::string(n) + ">>"; }
    std::string format_close_macro_label(std::string_view n) const override { return "<</" + std::string(n) + ">>"; }
    std::vector<tolm_formats::plugin::VariableSigil> variable_sigils() const override { return sigils; }
    // Ignores the text and workspace and hands back the scripted list. The position and trigger
    // are recorded first, so tests can check what the handler passed on, or that it did not call
    // at all.
    std::vector<FormatCompletionItem> provide_completions(std::string_view, const tolm_core::workspace::Workspace&,
                                                          std::string_view, std::uint32_t line,
                                                          std::uint32_t character, std::optional<char> trigger,
                                                          const std::vector<tolm_formats::plugin::PassageTokenGroup>&)
        const override {
        last_call = {line, character, trigger};
        return proposals;
    }
    // Parsing yields nothing because the fixture inserts its passages by hand.
    tolm_formats::plugin::ParseResult parse_mut(std::string_view, std::string_view) override { return {}; }
    std::optional<Passage> parse_passage_mut(std::string_view, const tolm_formats::plugin::TagList&, std::string_view,
                                             std::string_view) override {
        return {};
    }
    void remove_file_from_registries(std::string_view) override {}
    void remove_passage_from_registries(std::string_view) override {}

    struct Call {
        std::uint32_t line = 0, character = 0;
        std::optional<char> trigger;
    };
    // Empty until the first completion request, which keeps "never asked" apart from "asked
    // without a trigger". It is mutable because provide_completions is const.
    mutable std::optional<Call> last_call;
    std::vector<FormatCompletionItem> proposals;
    std::vector<BuiltinMacro> extra;
    std::vector<CustomMacroDetail> customs;
    // The descriptions turn up word for word in resolved variable documentation, so
    // ResolveVariables repeats them. Change both together.
    std::vector<tolm_formats::plugin::VariableSigil> sigils{
        {'$', "SugarCube story variable — persists across passages"},
        {'_', "SugarCube temporary variable — scoped to the current passage"}};
};

// Builds a passage with just the fields the handlers report: name, tags and outgoing links. A link
// carries its target alone, which is enough for counting links in both directions.
Passage passage(std::string name, std::vector<std::string> tags = {}, std::vector<std::string> targets = {}) {
    Passage p;
    p.name = std::move(name);
    p.tags = std::move(tags);
    for (auto& t : targets) p.links.push_back(tolm_core::passage::Link{std::move(t), {}, {}, {}});
    return p;
}

class CompletionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The raw pointer has to be taken before ownership moves into the registry. From then on
        // the registry keeps the fake alive, and `plugin` is valid as long as that entry stays.
        auto fake = std::make_unique<FakeSugarCube>();
        plugin = fake.get();
        auto w = lock.write();
        // Replaces the entry in place and so counts on the default registry holding exactly one
        // SugarCube plugin, since `fake` can be moved from only once.
        for (auto& p : w->format_registry.plugins) {
            if (p->format() == StoryFormat::SugarCube) p = std::move(fake);
        }
        w->workspace.config.format = "sugarcube";
        w->open_documents[uri] = "::Start\n<<se";
        tolm_core::document::Document doc;
        doc.uri = uri;
        // The links form a small graph: Start points to Hall and Cellar, Hall points back to
        // Start, Cellar points nowhere. That gives 2, 1 and 0 outgoing links and one incoming link
        // for each passage, the numbers ResolvePassages expects.
        doc.passages = {passage("Start", {}, {"Hall", "Cellar"}), passage("Hall", {"a", "b"}, {"Start"}),
                        passage("Cellar", {}, {})};
        w->workspace.insert_document(std::move(doc));
    }
    // Kept out of SetUp so that a test can look at the state before indexing. The write guard is a
    // temporary and is released at the end of the statement.
    void set_indexed() { lock.write()->workspace.indexed = true; }
    // A null context leaves the key out of the request altogether, which is a different case from
    // sending an empty object.
    json complete(json context = nullptr) {
        json params{{"textDocument", {{"uri", uri}}}, {"position", {{"line", 1}, {"character", 4}}}};
        if (!context.is_null()) params["context"] = context;
        return completion(lock, params, true);
    }
    json resolve(json data) {
        return completion_resolve(lock, json{{"label", "x"}, {"data", std::move(data)}}, Markup::Markdown);
    }
    // The item built by resolve() has no documentation of its own, so finding the key means the
    // handler added it. The marker text stands for an item that came back without any.
    std::string doc_of(const json& data) {
        auto out = resolve(data);
        return out.contains("documentation") ? out["documentation"]["value"].get<std::string>() : "<unchanged>";
    }

    state::StateLock lock;
    FakeSugarCube* plugin = nullptr;
    const std::string uri = "file:///story/a.tw";
};

TEST_F(CompletionTest, NullBeforeIndexingUnknownDocumentOrNoProposal) {
    plugin->proposals = {FormatCompletionItem{.label = "set"}};
    EXPECT_TRUE(complete().is_null()) << "not indexed yet";
    // A null answer alone could also come from an empty proposal list; this shows that the plugin
    // was not even consulted before indexing.
    EXPECT_FALSE(plugin->last_call);
    set_indexed();
    // This address is neither among the open documents nor in the workspace.
    const json elsewhere{{"textDocument", {{"uri", "file:///other.tw"}}},
                         {"position", {{"line", 0}, {"character", 0}}}};
    EXPECT_TRUE(completion(lock, elsewhere, true).is_null());
    // Shows that the same request succeeds once the index is ready, so the nulls around it come
    // from the condition under test.
    EXPECT_EQ(complete().size(), 1u);
    plugin->proposals.clear();
    EXPECT_TRUE(complete().is_null()) << "no proposal: null, never []";
    lock.write()->workspace.config.format = "harlowe";
    EXPECT_TRUE(complete().is_null()) << "formats without proposals";
}

TEST_F(CompletionTest, PassesPositionAndTriggerAndKeepsPluginOrder) {
    set_indexed();
    // Unsorted and with a duplicate on purpose: three items must come back, with `b` still ahead
    // of `a`. Sorting or removing duplicates in the handler would fail here.
    plugin->proposals = {FormatCompletionItem{.label = "b"}, FormatCompletionItem{.label = "a"},
                         FormatCompletionItem{.label = "b"}};
    // A missing context, a context without a trigger and an empty trigger string all mean no
    // trigger. A longer string is cut to its first character, so `<<` reaches the plugin as `<`.
    const struct {
        json context;
        std::optional<char> trigger;
    } cases[] = {
        {nullptr, std::nullopt},
        {json::object(), std::nullopt},
        {{{"triggerKind", 2}, {"triggerCharacter", ""}}, std::nullopt},
        {{{"triggerKind", 2}, {"triggerCharacter", "<<"}}, '<'},
        {{{"triggerKind", 2}, {"triggerCharacter", "$"}}, '$'},
    };
    for (const auto& c : cases) {
        auto answer = complete(c.context);
        ASSERT_TRUE(plugin->last_call);
        EXPECT_EQ(plugin->last_call->trigger, c.trigger) << c.context;
        EXPECT_EQ(plugin->last_call->line, 1u);
        EXPECT_EQ(plugin->last_call->character, 4u);
        ASSERT_EQ(answer.size(), 3u);
        EXPECT_EQ(answer[0]["label"], "b");
        EXPECT_EQ(answer[1]["label"], "a");
    }
    // The ellipsis takes three bytes in UTF-8, so this passes only if a whole code point is
    // decoded instead of the first byte.
    EXPECT_EQ(trigger_character({{"context", {{"triggerCharacter", "…"}}}}), std::optional<char32_t>(U'…'));
}

TEST(MapCompletionItem, FieldsAsTheProtocolWantsThem) {
    // Unset fields must be left out, not sent as null or empty; only the label, kind and text
    // format remain. Kinds count from zero inside and from one in the protocol, so 5 becomes 6
    // here and 14 becomes 15 below.
    FormatCompletionItem bare{.label = "plain", .commit_characters = {}, .kind = 5};
    EXPECT_EQ(map_completion_item(bare, true), json({{"label", "plain"}, {"kind", 6}, {"insertTextFormat", 1}}));

    // Sets the optional fields together. Designated initialisers must follow the declaration order
    // of the struct, so a field added here has to go in its proper place. The edit's numbers are
    // start line, start character, end line and end character: 1, 2, 1, 4 covers two characters on
    // one line.
    FormatCompletionItem full{.label = "if",
                              .commit_characters = {">"},
                              .detail = "control",
                              .documentation = "never sent",
                              .sort_text = "0if",
                              .filter_text = "if",
                              .insert_text = "if ${1:cond}>>",
                              .text_edit = tolm_formats::types::CompletionTextEdit{"if ${1:cond}>>", 1, 2, 1, 4},
                              .data = json{{"type", "macro"}, {"name", "if"}},
                              .kind = 14,
                              .is_snippet = true,
                              .deprecated = true,
                              .preselect = true};
    // Documentation is absent although the item has some, since that text is supplied on resolve.
    // Deprecation is reported twice, as the flag and as tag 1.
    const json expected{
        {"label", "if"},
        {"kind", 15},
        {"detail", "control"},
        {"deprecated", true},
        {"tags", {1}},
        {"preselect", true},
        {"sortText", "0if"},
        {"filterText", "if"},
        {"insertText", "if ${1:cond}>>"},
        {"insertTextFormat", 2},
        {"textEdit",
         {{"newText", "if ${1:cond}>>"},
          {"range", {{"start", {{"line", 1}, {"character", 2}}}, {"end", {{"line", 1}, {"character", 4}}}}}}},
        {"commitCharacters", {">"}},
        {"data", {{"type", "macro"}, {"name", "if"}}},
    };
    EXPECT_EQ(map_completion_item(full, true), expected);

    // A client that expands no snippets gets the text the snippet gives; a
    // plain item keeps its "$".
    json plain = expected;
    // The placeholder `${1:cond}` shrinks to its default text `cond`. Both copies of the text must
    // change, because the edit carries its own.
    plain["insertText"] = plain["textEdit"]["newText"] = "if cond>>";
    plain["insertTextFormat"] = 1;
    EXPECT_EQ(map_completion_item(full, false), plain);
    FormatCompletionItem gold{.label = "$gold", .commit_characters = {}, .insert_text = "${gold}", .kind = 5};
    EXPECT_EQ(map_completion_item(gold, false)["insertText"], "${gold}");
}

TEST_F(CompletionTest, ResolveLeavesUnknownItemsUnchanged) {
    // Without a data field there is nothing to look up, and documentation already on the item must
    // survive.
    const json with_old_doc{{"label", "x"}, {"documentation", "old"}};
    EXPECT_EQ(completion_resolve(lock, with_old_doc, Markup::Markdown), with_old_doc);
    // In order: a type that is not a string, no type, an unknown macro, an unknown passage and an
    // unknown type. Several use the real macro name `if`, so the type alone must stop the lookup.
    const json cases[] = {
        {{"type", 3}, {"name", "if"}},
        {{"name", "if"}},
        {{"type", "macro"}, {"name", "nosuchmacro"}},
        {{"type", "passage"}, {"name", "Nowhere"}},
        {{"type", "other"}, {"name", "if"}},
    };
    for (const auto& data : cases) EXPECT_EQ(doc_of(data), "<unchanged>") << data;
    // Data that is plain text instead of an object must be passed back, not raise an error.
    EXPECT_EQ(completion_resolve(lock, json{{"label", "x"}, {"data", "text"}}, Markup::Markdown)["data"], "text");
    // A format without a plugin answers macro items unchanged.
    lock.write()->format_registry.plugins.clear();
    // The same request finds documentation while the plugin is registered. Emptying the registry
    // destroyed the fake, so `plugin` must not be used after that point.
    EXPECT_EQ(doc_of({{"type", "macro"}, {"name", "if"}}), "<unchanged>");
}

TEST_F(CompletionTest, ResolveBuiltinMacros) {
    // BuiltinMacro refers to its arguments through a span and does not own them, so the array has
    // to outlive the macro entries; static storage ensures that.
    static const sc::MacroArgSpec args[] = {
        {.name = "passageName", .kind = sc::MacroArgKind::String, .is_passage = true, .required = true},
        {.name = "count", .kind = sc::MacroArgKind::Number},
    };
    // The two entries differ in what they leave out. `oldjump` has a deprecation message, a
    // category with an explanatory note and parameters; `quiet` is deprecated without a message
    // and has neither note nor parameters.
    plugin->extra = {
        BuiltinMacro{.args = std::span<const sc::MacroArgSpec>(args),
                     .deprecation_message = "Use <<goto>>.",
                     .name = "oldjump",
                     .description = "Jumps.",
                     .category = sc::MacroCategory::Navigation,
                     .deprecated = true},
        BuiltinMacro{.name = "quiet", .description = "Silent.", .category = sc::MacroCategory::Output,
                     .deprecated = true},
    };
    // Fixes the order of the sections: heading, description, deprecation, note, parameters. A
    // String argument flagged as a passage reads "string passage", and only required ones are
    // marked.
    EXPECT_EQ(doc_of({{"type", "macro"}, {"name", "oldjump"}}),
              "**Control-flow macro** `<<oldjump>>`\n\nJumps.\n\n**Deprecated**: Use <<goto>>.\n\n"
              "Alters the execution flow of the story.\n\n**Parameters:**\n"
              "- `passageName (required)`: string passage\n- `count`: number\n");
    // With no message there is no deprecation section, and a statement macro has no note, so the
    // text ends after the description.
    EXPECT_EQ(doc_of({{"type", "macro"}, {"name", "quiet"}}), "**Statement macro** `<<quiet>>`\n\nSilent.");
    // `if` comes from the real catalogue, so only the heading and the closing note are checked and
    // its description may be reworded freely. Searching backwards from position 0 tests for a
    // prefix.
    const auto if_doc = doc_of({{"type", "macro"}, {"name", "if"}});
    EXPECT_EQ(if_doc.rfind("**Block macro** `<<if>>`", 0), 0u) << if_doc;
    EXPECT_NE(if_doc.find("Opens a closeable body section. Close with `<</if>>`."), std::string::npos);
}

TEST_F(CompletionTest, ResolveCustomMacros) {
    // Covers a container widget, a plain widget with arguments and a container macro. The argument
    // text and count appear only for `say`, which sets them, and the `_contents` hint only for
    // containers.
    plugin->customs = {
        CustomMacroDetail{.name = "hud", .passage = "Widgets", .kind = CustomMacroKind::Widget, .is_container = true},
        CustomMacroDetail{.name = "say", .passage = "Widgets", .args = "who text", .arg_count = 2,
                          .kind = CustomMacroKind::Widget},
        CustomMacroDetail{.name = "box", .passage = "Script", .kind = CustomMacroKind::Macro, .is_container = true},
    };
    const std::pair<const char*, const char*> cases[] = {
        {"hud",
         "**Container widget** `hud`\n\nContainer widget macro\n\n**Defined in:** Widgets\n\n"
         "Has access to `_contents` via `<<include _contents>>`"},
        {"say", "**Widget** `say`\n\nWidget macro — who text\n\n**Defined in:** Widgets\n\n**Arguments:** 2"},
        {"box",
         "**Custom macro** `box`\n\nCustom macro macro\n\n**Defined in:** Script\n\n"
         "Has access to `_contents` via `<<include _contents>>`"},
    };
    for (const auto& [name, text] : cases) EXPECT_EQ(doc_of({{"type", "macro"}, {"name", name}}), text) << name;
}

TEST_F(CompletionTest, ResolvePassages) {
    // Each passage text names the document it lives in, so the line is built from the fixture's
    // address.
    const std::string file = "File: " + uri + "\n";
    // The macro name picks the phrase after the title, and without one there is no phrase. The
    // comparison respects case: `goto` is a navigation target, while `Goto` falls back to the
    // general wording.
    const std::pair<json, std::string> cases[] = {
        {{{"type", "passage"}, {"name", "Hall"}},
         "**Hall**\n\n" + file + "Links out: 1 | Incoming: 1 | Tags: a, b"},
        {{{"type", "passage"}, {"name", "Start"}, {"macro_name", "linkreplace"}},
         "**Start** — Link target for <<linkreplace>>\n\n" + file + "Links out: 2 | Incoming: 1 | Tags: none"},
        {{{"type", "passage"}, {"name", "Cellar"}, {"macro_name", "Goto"}},
         "**Cellar** — Passage target for <<Goto>>\n\n" + file + "Links out: 0 | Incoming: 1 | Tags: none"},
        {{{"type", "passage"}, {"name", "Cellar"}, {"macro_name", "goto"}},
         "**Cellar** — Navigation target for <<goto>>\n\n" + file + "Links out: 0 | Incoming: 1 | Tags: none"},
        {{{"type", "passage"}, {"name", "Cellar"}, {"macro_name", "display"}},
         "**Cellar** — Included passage for <<display>>\n\n" + file + "Links out: 0 | Incoming: 1 | Tags: none"},
    };
    for (const auto& [data, text] : cases) EXPECT_EQ(doc_of(data), text) << data;
}

TEST_F(CompletionTest, ResolveVariables) {
    const json six = {"a", "b", "c", "d", "e", "f"};
    const json twelve = {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10", "p11", "p12"};
    // The first part is the sigil description from the fake, and the part after the second dash is
    // added by the handler.
    const std::string story = "SugarCube story variable — persists across passages — Persists across passages "
                              "(`State.variables.*`)";
    // The heading previews at most five property names, so the sixth becomes an ellipsis there but
    // still appears in the list below. The number 1 among the names is skipped in both places. A
    // scalar shows no properties even when names are sent, and a negative child count is treated
    // as none.
    const std::pair<json, std::string> cases[] = {
        {{{"type", "variable"}, {"name", "$o"}, {"inferred_kind", "object"}, {"child_names", six}},
         "**$o** — Object { a, b, c, d, e, … }\n\n" + story +
             "\n\n**Properties:**\n- `$o.a`\n- `$o.b`\n- `$o.c`\n- `$o.d`\n- `$o.e`\n- `$o.f`"},
        {{{"type", "variable"}, {"name", "$o"}, {"inferred_kind", "object"}, {"child_names", {"a", 1, "b"}}},
         "**$o** — Object { a, b }\n\n" + story + "\n\n**Properties:**\n- `$o.a`\n- `$o.b`"},
        {{{"type", "variable"}, {"name", "$s"}, {"inferred_kind", "scalar"}, {"child_names", {"x"}}},
         "**$s** — Scalar\n\n" + story},
        {{{"type", "variable"}, {"name", "$l"}, {"inferred_kind", "array"}, {"child_count", 15},
          {"child_names", {"x", "y", "z"}}},
         "**$l** — Array (15 element properties)\n\n" + story +
             "\n\n**Properties:**\n- `$l.x`\n- `$l.y`\n- `$l.z`\n- … and 5 more"},
        {{{"type", "variable"}, {"name", "$n"}, {"child_count", -4}}, "**$n**\n\n" + story},
        {{{"type", "variable"}, {"name", "_t"}, {"is_temp", true}},
         "**_t**\n\nSugarCube temporary variable — scoped to the current passage — Scoped to the current passage "
         "(`State.temporary.*`)"},
    };
    for (const auto& [data, text] : cases) EXPECT_EQ(doc_of(data), text) << data;

    // The property list stops at ten entries: with twelve names, `p10` is the last one shown and
    // 12 - 10 = 2 are left over.
    const auto twelve_doc =
        doc_of({{"type", "variable"}, {"name", "$m"}, {"child_count", 12}, {"child_names", twelve}});
    EXPECT_NE(twelve_doc.find("- `$m.p10`\n- … and 2 more"), std::string::npos) << twelve_doc;
    EXPECT_EQ(twelve_doc.find("p11"), std::string::npos);

    // Without a sigil description a generic phrase takes its place, while the scope sentence stays
    // because it does not depend on the plugin.
    plugin->sigils.clear();
    EXPECT_EQ(doc_of({{"type", "variable"}, {"name", "_t"}, {"is_temp", true}}),
              "**_t**\n\ntemporary variable — Scoped to the current passage (`State.temporary.*`)");
}

TEST_F(CompletionTest, ResolveProperties) {
    // The path is the parent, a dot and the property. When both are sent, `property` takes
    // precedence over `name`, so the second case reads `$l.push` and not `$l.n`. A missing parent
    // counts as empty text, which leaves `.k`.
    const std::pair<json, std::string> cases[] = {
        {{{"type", "variable_property"}, {"name", "hp"}, {"parent_path", "$p"}, {"inferred_kind", "scalar"}},
         "**$p.hp** — Scalar property of `$p`\n\nAccessed via `$p.hp`"},
        {{{"type", "variable_property"}, {"name", "n"}, {"property", "push"}, {"parent_path", "$l"},
          {"is_method", true}},
         "**$l.push** — Property (method) of `$l`\n\nAccessed via `$l.push`"},
        {{{"type", "variable_property"}, {"name", "k"}}, "**.k** — Property of ``\n\nAccessed via `.k`"},
    };
    for (const auto& [data, text] : cases) EXPECT_EQ(doc_of(data), text) << data;
}

TEST(MacroKinds, ClassifyLabelsAndNotes) {
    // A local instance is enough, since classify and hover_kind_note receive the plugin directly
    // and need no registry or lock.
    FakeSugarCube plugin;
    using K = macros::MacroHoverKind;
    // The rows fix which rule wins when several could apply. Symbol names and the empty name are
    // keywords even with a container body, as `-` shows. A container body beats the control
    // category for `if`, and being a modifier beats it for `elseif`. `élan` guards against taking
    // a non-ASCII letter for a symbol, and `Set` shows that the Variables category alone does not
    // make an identifier macro.
    const struct {
        const char* name;
        sc::MacroBodyKind body;
        sc::MacroCategory category;
        K expected;
    } cases[] = {
        {"=", sc::MacroBodyKind::None, sc::MacroCategory::Output, K::Keyword},
        {"-", sc::MacroBodyKind::Container, sc::MacroCategory::Control, K::Keyword},
        {"", sc::MacroBodyKind::None, sc::MacroCategory::Output, K::Keyword},
        {"if", sc::MacroBodyKind::Container, sc::MacroCategory::Control, K::Block},
        {"goto", sc::MacroBodyKind::None, sc::MacroCategory::Navigation, K::ControlFlow},
        {"break", sc::MacroBodyKind::None, sc::MacroCategory::Control, K::ControlFlow},
        {"elseif", sc::MacroBodyKind::Clause, sc::MacroCategory::Control, K::Modifier},
        {"widget", sc::MacroBodyKind::None, sc::MacroCategory::Widgets, K::Identifier},
        {"set", sc::MacroBodyKind::None, sc::MacroCategory::Variables, K::Identifier},
        {"print", sc::MacroBodyKind::None, sc::MacroCategory::Output, K::Statement},
        {"élan", sc::MacroBodyKind::None, sc::MacroCategory::Output, K::Statement},
        {"Set", sc::MacroBodyKind::None, sc::MacroCategory::Variables, K::Statement},
    };
    for (const auto& c : cases) {
        BuiltinMacro m{.name = c.name, .category = c.category, .body = c.body};
        EXPECT_EQ(macros::classify(c.name, m, plugin), c.expected) << c.name;
    }
    EXPECT_EQ(macros::hover_kind_label(K::Identifier), "Identifier macro");
    EXPECT_EQ(macros::hover_kind_note(K::Block, "if", plugin), "Opens a closeable body section. Close with `<</if>>`.");
    // Keywords and statements have no note, and the answer must be an empty optional instead of an
    // empty string.
    EXPECT_EQ(macros::hover_kind_note(K::Keyword, "=", plugin), std::nullopt);
    EXPECT_EQ(macros::hover_kind_note(K::Statement, "print", plugin), std::nullopt);
}

}  // namespace
}  // namespace tolm_server::handlers::completion
