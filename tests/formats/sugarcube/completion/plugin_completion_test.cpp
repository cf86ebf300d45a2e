#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/document.hpp"
#include "core/workspace/workspace.hpp"
#include "formats/sugarcube/sugarcube_plugin.hpp"

namespace tolm_formats::sugarcube {
namespace {

using registries::SugarCubeRegistry;
using registries::variable_tree::Span;
using registries::variable_tree::VarAccessKind;
using types::FormatCompletionItem;
namespace cc = types::completion_context;

constexpr std::string_view kUri = "file:///p/story.tw";

void read_var(SugarCubeRegistry& registry, const std::string& name, const std::string& path,
              const std::string& passage = "Start", bool temporary = false) {
    std::vector<Span> segs{{0, name.size()}};
    std::uint64_t cursor = name.size();
    std::size_t pos = 0;
    while (!path.empty()) {
        const std::size_t dot = path.find('.', pos);
        const std::size_t len = (dot == std::string::npos ? path.size() : dot) - pos;
        segs.push_back({cursor + 1, cursor + 1 + len});
        cursor += len + 1;
        if (dot == std::string::npos) break;
        pos = dot + 1;
    }
    registry.variable_tree.record_var(name, temporary, VarAccessKind::Read, passage, std::string(kUri), 0, cursor,
                                      path, std::string_view{}, segs, std::nullopt, {});
}

SugarCubeRegistry sample_registry() {
    SugarCubeRegistry r;
    read_var(r, "$gold", "");
    for (const char* p : {"hp", "mp", "str", "dex"}) read_var(r, "$player", p);
    read_var(r, "$player", "stats.luck");
    read_var(r, "$inv", "push");
    read_var(r, "$inv", "0.name");
    read_var(r, "_i", "", "Start", true);
    read_var(r, "__hidden", "", "Start", true);
    read_var(r, "_other", "", "Shop", true);
    r.custom_macros.register_widget("hero", "Widgets", std::string(kUri), 0, 3, false);
    r.custom_macros.register_widget("box", "Widgets", std::string(kUri), 0, std::nullopt, true);
    r.custom_macros.register_widget("link", "Widgets", std::string(kUri), 0, std::nullopt, false);
    r.custom_macros.register_macro_add("say", "Script", std::string(kUri), 0, std::nullopt, false);
    r.templates.register_template("?intro", "Script", std::string(kUri), 0);
    return r;
}

tolm_core::workspace::Workspace sample_workspace(std::string_view text) {
    tolm_core::workspace::Workspace ws(tolm_core::uri::Url::parse("file:///p").value());
    tolm_core::document::Document doc;
    doc.uri = std::string(kUri);
    for (std::string name : {"Start", "Shop", "Widgets"}) {
        tolm_core::passage::Passage p;
        p.name = name;
        doc.passages.push_back(p);
    }
    (void)text;
    ws.insert_document(std::move(doc));
    return ws;
}

struct Fixture {
    SugarCubePlugin plugin{sample_registry()};
    std::string text;
    tolm_core::workspace::Workspace ws;
    std::vector<plugin::PassageTokenGroup> groups;

    explicit Fixture(std::string t) : text(std::move(t)), ws(sample_workspace(text)) {}

    // Completes at the end of the last line.
    std::vector<FormatCompletionItem> complete(std::optional<char> trigger,
                                               std::optional<std::uint32_t> column = std::nullopt) const {
        auto line = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
        // ASCII last lines: the column is the byte length.
        const auto character = column.value_or(static_cast<std::uint32_t>(text.size() - text.rfind('\n') - 1));
        return plugin.provide_completions(text, ws, kUri, line, character, trigger, groups);
    }
    types::CompletionContext context(std::optional<char> trigger) const {
        auto line = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
        return plugin.resolve_completion_context(text, ws, kUri, line, 1000, trigger, groups);
    }
};

const FormatCompletionItem* find_label(const std::vector<FormatCompletionItem>& items, std::string_view label) {
    for (const auto& item : items) {
        if (item.label == label) return &item;
    }
    return nullptr;
}

std::vector<std::string> labels(const std::vector<FormatCompletionItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.label);
    return out;
}

TEST(SugarCubeCompletion, SetFormsSortedAndPreselected) {
    Fixture f(":: Start\n<<se");
    auto items = f.complete('<');
    std::vector<const FormatCompletionItem*> set_items;
    for (const auto& item : items) {
        ASSERT_TRUE(item.filter_text->starts_with("se")) << item.label;
        if (item.filter_text == "set") set_items.push_back(&item);
    }
    ASSERT_EQ(set_items.size(), 6u);
    EXPECT_EQ(set_items[0]->label, "<<set $var to value>>");
    EXPECT_EQ(set_items[0]->sort_text, "1_set_00");
    EXPECT_EQ(set_items[5]->sort_text, "1_set_05");
    EXPECT_TRUE(set_items[0]->preselect);
    EXPECT_FALSE(set_items[1]->preselect);
    EXPECT_EQ(set_items[0]->detail, "[variables] Set variable to value (TwineScript syntax)");
    // The first of several forms: eglot matches and writes the insert
    // text first, the bare name, then the edit.
    EXPECT_EQ(set_items[0]->insert_text, "set");
    EXPECT_EQ(set_items[0]->text_edit->new_text, "set ${1:\\$var} to ${2:value}>>");
    EXPECT_EQ(set_items[1]->insert_text, set_items[1]->text_edit->new_text);
    EXPECT_TRUE(set_items[0]->is_snippet);
    EXPECT_EQ(set_items[0]->kind, 2);
    EXPECT_EQ(set_items[0]->data, (nlohmann::json{{"type", "macro"}, {"name", "set"}}));
    // The edit replaces the two typed characters.
    EXPECT_EQ(set_items[0]->text_edit->start_character, 2u);
    EXPECT_EQ(set_items[0]->text_edit->end_character, 4u);
    // A story that names no version runs the newest SugarCube, which has no <<setplaylist>>.
    EXPECT_FALSE(find_label(items, "<<setplaylist>>"));
}

TEST(SugarCubeCompletion, MacroEditsCoverExistingCloseAndChildRules) {
    Fixture f(":: Start\n<<>>");
    auto items = f.complete('<', 2);
    auto if_item = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.filter_text == "if"; });
    ASSERT_NE(if_item, items.end());
    // The ">>" after the cursor stays, and the item brings none.
    EXPECT_EQ(if_item->text_edit->end_character, 2u);
    EXPECT_FALSE(if_item->text_edit->new_text.ends_with("if>>")) << if_item->text_edit->new_text;
    // Child macros with a parent entry are hidden outside their parent.
    EXPECT_FALSE(std::any_of(items.begin(), items.end(), [](const auto& i) { return i.filter_text == "case"; }));
    // A deprecated macro.
    auto choice = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.filter_text == "choice"; });
    ASSERT_NE(choice, items.end());
    EXPECT_TRUE(choice->deprecated);
    EXPECT_TRUE(choice->sort_text->starts_with("2_choice"));
    EXPECT_TRUE(choice->detail->starts_with("[Deprecated] [links] "));

    // A tag that parts its parent's body is not offered outside it, typed
    // or not; <<break>>, which checks its parent as it runs, is, ranked last.
    Fixture typed(":: Start\n<<ca");
    auto outside = typed.complete('<');
    EXPECT_FALSE(std::any_of(outside.begin(), outside.end(), [](const auto& i) { return i.filter_text == "case"; }));
    Fixture typed_break(":: Start\n<<br");
    auto break_items = typed_break.complete('<');
    auto break_outside =
        std::find_if(break_items.begin(), break_items.end(), [](const auto& i) { return i.filter_text == "break"; });
    ASSERT_NE(break_outside, break_items.end());
    EXPECT_EQ(break_outside->sort_text, "9_break_00");

    Fixture inside(":: Start\n<<switch $x>>\n<<ca");
    auto in_switch = inside.complete('<');
    auto case_inside = std::find_if(in_switch.begin(), in_switch.end(), [](const auto& i) { return i.filter_text == "case"; });
    ASSERT_NE(case_inside, in_switch.end());
    EXPECT_EQ(case_inside->sort_text, "0_case_00");
}

TEST(SugarCubeCompletion, WidgetsAndMacroAddMacros) {
    Fixture f(":: Start\n<<");
    auto items = f.complete('<');
    auto hero = std::vector<const FormatCompletionItem*>{};
    for (const auto& item : items) {
        if (item.filter_text == "hero") hero.push_back(&item);
    }
    // A widget not declared a container takes no closing tag.
    ASSERT_EQ(hero.size(), 1u);
    EXPECT_EQ(hero[0]->label, "<<hero>>");
    EXPECT_EQ(hero[0]->detail, "Custom widget — hero");
    EXPECT_EQ(hero[0]->sort_text, "2_hero_00");
    EXPECT_EQ(hero[0]->insert_text, "hero ${1:arg1} ${2:arg2} ${3:arg3}>>");
    EXPECT_FALSE(hero[0]->preselect);

    const auto* box = find_label(items, "<<box>>…<</box>>");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->detail, "Custom widget — box (container)");
    // A widget that reads no argument opens with no blank before its ">>".
    EXPECT_EQ(box->insert_text, "box>>\n$1\n<</box>>");
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const auto& i) { return i.filter_text == "box"; }), 1);

    const auto* say = find_label(items, "<<say>>");
    ASSERT_TRUE(say);
    EXPECT_EQ(say->detail, "Custom macro — say");
    EXPECT_EQ(say->insert_text, "say>>");
    // A widget named like a built-in is not offered twice.
    EXPECT_FALSE(std::any_of(items.begin(), items.end(),
                             [](const auto& i) { return i.detail && i.detail->starts_with("Custom widget — link"); }));
}

TEST(SugarCubeCompletion, CloseTagsWithOpenBlocks) {
    Fixture f(":: Start\n<<if $a>>\n<<for _i range $b>>\n<</");
    auto items = f.complete('<');
    EXPECT_EQ(labels(items), (std::vector<std::string>{"/for>>", "/if>>"}));
    EXPECT_EQ(items[0].sort_text, "0_00_for");
    EXPECT_EQ(items[1].sort_text, "0_01_if");
    EXPECT_EQ(items[0].detail, "Close <<for>>");
    // eglot matches its word, which takes in the "/", against the insert
    // text; the edit writes after it.
    EXPECT_EQ(items[0].insert_text, "/for>>");
    EXPECT_EQ(items[0].text_edit->new_text, "for>>");

    // The calls open at the cursor, innermost first by the sort texts: the
    // story's container widget among them, never a child tag's clause, nor
    // a call of an earlier passage; a closing tag being typed above closes
    // nothing.
    const struct {
        std::string text;
        std::vector<std::string> want;  // labels, innermost first
    } cases[] = {
        {":: Start\n<<for _i range $b>><<link \"x\">>\n<</", {"/link>>", "/for>>"}},
        {":: Start\n<<switch $a>><<case 1>>x<<default>>y\n<</", {"/switch>>"}},
        {":: Start\n<<if $a>><<box>>Inside.<</", {"/box>>", "/if>>"}},
        {":: Start\n<</pa\n<<for _i range $b>>\n<</", {"/for>>"}},
        {":: Start\n<<if $a>><<endif>><<timed 1s>>a<<next>>b<</", {"/timed>>"}},
        {":: Old\n<<if $a>>\n\n:: Start\n<<for _i range $b>>\n<</", {"/for>>"}},
    };
    for (const auto& c : cases) {
        auto open = Fixture(c.text).complete('<');
        std::sort(open.begin(), open.end(), [](const auto& a, const auto& b) { return a.sort_text < b.sort_text; });
        EXPECT_EQ(labels(open), c.want) << c.text;
    }

    Fixture none(":: Start\n<</");
    auto fallback = none.complete('<');
    // Every container of the latest SugarCube and the story's container widget.
    EXPECT_EQ(fallback.size(), 27u);
    EXPECT_TRUE(std::all_of(fallback.begin(), fallback.end(), [](const auto& i) { return i.sort_text->starts_with("1_"); }));
    for (const auto& item : fallback) EXPECT_TRUE(item.label != "/case>>" && item.label != "/default>>") << item.label;
    EXPECT_NE(find_label(fallback, "/box>>"), nullptr);
}

TEST(SugarCubeCompletion, PassageNamesAfterLinkOpen) {
    Fixture f(":: Start\n[[");
    auto items = f.complete('[');
    ASSERT_EQ(labels(items), (std::vector<std::string>{"Start", "Shop", "Widgets"}));
    // The "[[" is typed already: the item adds the name and closes the link.
    EXPECT_EQ(items[0].insert_text, "Start]]");
    EXPECT_EQ(items[0].text_edit, (types::CompletionTextEdit{"Start]]", 1, 2, 1, 2}));
    EXPECT_FALSE(items[0].is_snippet);
    EXPECT_TRUE(items[0].commit_characters.empty()) << "a typed \"]\" would follow the item's own";
    EXPECT_EQ(items[0].sort_text, "1_Start");
    EXPECT_TRUE(items[0].preselect);
    EXPECT_EQ(items[1].sort_text, "2_Shop");
    EXPECT_EQ(items[1].detail, "Link target");
    EXPECT_EQ(items[1].kind, 8);

    // The typed part of the name is replaced, and "]]" is added only where
    // the link neither goes on after the word under the cursor nor closes
    // later on its line; where it does, that rest of the word is replaced too.
    const struct {
        std::string text;
        std::uint32_t column;
        std::optional<char> trigger;
        types::CompletionTextEdit edit;
    } links[] = {
        {":: Start\n[[Go there|Sho", 15, '[', {"Shop]]", 1, 12, 1, 15}},
        {":: Start\n[[Sho", 5, std::nullopt, {"Shop]]", 1, 2, 1, 5}},
        {":: Start\n[[Sho]]", 5, std::nullopt, {"Shop", 1, 2, 1, 5}},
        {":: Start\n[[Sho|Go there]]", 5, std::nullopt, {"Shop", 1, 2, 1, 5}},
        {":: Start\n[[Sho->Go there]]", 5, std::nullopt, {"Shop", 1, 2, 1, 5}},
        {":: Start\n[[Sho<-Go there]]", 5, std::nullopt, {"Shop", 1, 2, 1, 5}},
        {":: Start\n[[]]", 2, '[', {"Shop", 1, 2, 1, 2}},
        {":: Start\n\xF0\x9F\x99\x82 [[Sho and more", 8, std::nullopt, {"Shop]]", 1, 5, 1, 8}},
        {":: Start\n[[Sho-p_2 é]]", 5, std::nullopt, {"Shop", 1, 2, 1, 11}},
        {":: Start\n[[Sho  ]]", 5, std::nullopt, {"Shop", 1, 2, 1, 5}},
        {":: Start\n[[Shoé|Go]]", 5, std::nullopt, {"Shop", 1, 2, 1, 6}},
        {":: Start\n[[Shoe->Go", 5, std::nullopt, {"Shop", 1, 2, 1, 6}},
        {":: Start\n[[Shoe", 5, std::nullopt, {"Shop]]", 1, 2, 1, 5}},
        {":: Start\n[[Shoe [[Go]]", 5, std::nullopt, {"Shop]]", 1, 2, 1, 5}},
        {":: Start\n[[]]", 2, std::nullopt, {"Shop", 1, 2, 1, 2}},
        {":: Start\n[[Shoe]]", 2, '[', {"Shop", 1, 2, 1, 6}},
    };
    for (const auto& c : links) {
        Fixture typed(c.text);
        auto items = typed.complete(c.trigger, c.column);
        const auto* shop = find_label(items, "Shop");
        ASSERT_TRUE(shop) << c.text;
        EXPECT_EQ(shop->text_edit, c.edit) << c.text;
        EXPECT_EQ(shop->insert_text, c.edit.new_text) << c.text;
        EXPECT_FALSE(shop->is_snippet) << c.text;
    }

    Fixture quote(":: Start\n<<goto \"Sh");
    auto in_quote = quote.complete('"');
    ASSERT_EQ(in_quote.size(), 3u);
    EXPECT_EQ(in_quote[0].detail, "Navigation target for <<goto>>");
    EXPECT_TRUE(in_quote[0].commit_characters.empty());
    EXPECT_EQ(in_quote[1].text_edit, (types::CompletionTextEdit{"Shop", 1, 8, 1, 10}));
    EXPECT_EQ(in_quote[0].data, (nlohmann::json{{"type", "passage"}, {"name", "Start"}, {"macro_name", "goto"},
                                               {"has_body", false}}));
}

TEST(SugarCubeCompletion, StoryAndTemporaryVariables) {
    Fixture f(":: Start\n<<set $");
    auto items = f.complete('$');
    EXPECT_EQ(labels(items), (std::vector<std::string>{"$gold", "$inv", "$player"}));
    const auto& gold = items[0];
    EXPECT_EQ(gold.detail, "Scalar");
    EXPECT_EQ(gold.sort_text, "2_$gold");
    EXPECT_EQ(gold.insert_text, "gold");
    EXPECT_EQ(gold.filter_text, std::nullopt);
    EXPECT_EQ(gold.commit_characters, (std::vector<std::string>{" ", "\n"}));
    EXPECT_EQ(gold.kind, 5);
    EXPECT_EQ(gold.data, (nlohmann::json{{"type", "variable"}, {"name", "$gold"}, {"is_temp", false},
                                        {"inferred_kind", "scalar"}, {"child_count", 0},
                                        {"child_names", nlohmann::json::array()}}));
    EXPECT_EQ(items[1].detail, "Array — 2 element properties");
    EXPECT_EQ(items[1].sort_text, "1_$inv");
    const auto& player = items[2];
    EXPECT_EQ(player.detail, "Object { hp, mp, str, … } — 5 properties");
    EXPECT_EQ(player.kind, 8);
    EXPECT_EQ(player.commit_characters, (std::vector<std::string>{".", " ", "\n"}));
    EXPECT_EQ((*player.data)["child_count"], 5);

    Fixture temp(":: Start\n<<set _");
    EXPECT_EQ(labels(temp.complete('_')), (std::vector<std::string>{"_i"}));

    // Typing a story variable with no trigger: only the names that begin
    // with what is typed.
    Fixture typed(":: Start\n<<set $go");
    auto by_name = typed.complete(std::nullopt);
    ASSERT_EQ(labels(by_name), (std::vector<std::string>{"$gold"}));
    EXPECT_EQ(by_name[0].text_edit->start_character, 7u);
    EXPECT_EQ(by_name[0].text_edit->end_character, 9u);
}

// A variable item writes the name after its one sigil over what is typed
// after that sigil ("$_this" is written "_this"), with no filter text, so
// that Neovim writes over the edit's range rather than its own word (which
// takes in a "_"); its insert text, which eglot matches from its own word
// on (a "_" or "$" ends that word), leaves out what eglot's word does.
TEST(SugarCubeCompletion, VariableItemsWriteTheNameAfterItsOneSigil) {
    SugarCubeRegistry registry;
    read_var(registry, "$_this", "");
    read_var(registry, "$gold", "");
    read_var(registry, "_temp", "", "Start", true);
    const SugarCubePlugin plugin{std::move(registry)};
    const struct {
        std::string line;
        std::uint32_t column;
        std::optional<char> trigger;
        std::string label;
        types::CompletionTextEdit edit;
        std::string insert;
    } cases[] = {
        {"<<set $_th", 10, std::nullopt, "$_this", {"_this", 1, 7, 1, 10}, "this"},
        {"<<set $", 7, '$', "$_this", {"_this", 1, 7, 1, 7}, "_this"},
        {"<<set $_", 8, '_', "$_this", {"_this", 1, 7, 1, 8}, "this"},
        {"<<set $_", 8, std::nullopt, "$_this", {"_this", 1, 7, 1, 8}, "this"},
        {"<<set $_thing to 1>>", 10, std::nullopt, "$_this", {"_this", 1, 7, 1, 13}, "this"},
        {"<<set $go", 9, std::nullopt, "$gold", {"gold", 1, 7, 1, 9}, "gold"},
        {"<<set _te", 9, std::nullopt, "_temp", {"temp", 1, 7, 1, 9}, "temp"},
        {"<<set _", 7, '_', "_temp", {"temp", 1, 7, 1, 7}, "temp"},
    };
    for (const auto& c : cases) {
        const std::string text = ":: Start\n" + c.line;
        const auto ws = sample_workspace(text);
        const auto items = plugin.provide_completions(text, ws, kUri, 1, c.column, c.trigger, {});
        const auto* item = find_label(items, c.label);
        ASSERT_TRUE(item) << c.line;
        EXPECT_EQ(item->text_edit, c.edit) << c.line;
        EXPECT_EQ(item->insert_text, c.insert) << c.line;
        EXPECT_EQ(item->filter_text, std::nullopt) << c.line;
        // No item's edit starts elsewhere (Neovim takes their one start).
        for (const auto& other : items) EXPECT_EQ(other.text_edit->start_character, 7u) << c.line << other.label;
    }
    // A "_" inside a name is no sigil: a macro's name, not a temporary
    // variable, goes over "<<percent_st".
    for (const std::string line : {"<<percent_st", "x <<set $a to b_c"}) {
        const std::string text = ":: Start\n" + line;
        const auto ws = sample_workspace(text);
        const auto column = static_cast<std::uint32_t>(line.size());
        for (const auto& item : plugin.provide_completions(text, ws, kUri, 1, column, std::nullopt, {})) {
            EXPECT_NE(item.label, "_temp") << line;
        }
    }
}

TEST(SugarCubeCompletion, VariablesOnlyWhereAnAttributeHoldsCode) {
    // SugarCube reads an attribute value as text, but for a directive's or
    // a data-setter's, which are code. The cursor stands after the "$".
    const std::vector<std::pair<std::string, bool>> cases = {
        {"<span title=\"Gold: $\">", false},
        {"<img alt='$' src=x.png>", false},
        {"<b class=$>", false},
        {"<span @title=\"$\">", true},
        {"<span SC-EVAL:title=\"$\">", true},
        {"<a data-passage=\"Hall\" Data-Setter=\"$\">", true},
        // A tag not yet written whole, or written before the cursor.
        {"<span title=\"$", true},
        {"<b>x</b> $", true},
        {"<span title=\"a<b>$\">", true},
        // Macro tags are no HTML.
        {"<<set _a = $>>", true},
        {"<<print $>>", true},
    };
    for (const auto& [line, offered] : cases) {
        Fixture f(":: Start\n" + line);
        const auto column = static_cast<std::uint32_t>(line.find('$') + 1);
        EXPECT_EQ(!f.complete('$', column).empty(), offered) << line;
        const auto typed = f.complete(std::nullopt, column);
        EXPECT_EQ(find_label(typed, "$gold") != nullptr, offered) << line;
    }
}

TEST(SugarCubeCompletion, PropertiesAfterObjectAndArray) {
    Fixture f(":: Start\n<<print $player.");
    auto items = f.complete('.');
    EXPECT_EQ(labels(items), (std::vector<std::string>{"hp", "mp", "str", "dex", "stats"}));
    EXPECT_EQ(items[0].detail, "Property of $player");
    EXPECT_EQ(items[0].sort_text, "0_000000_hp");
    EXPECT_EQ(items[0].kind, 4);
    EXPECT_EQ(items[4].detail, "Object property of $player");
    EXPECT_EQ(items[4].commit_characters, (std::vector<std::string>{"."}));
    EXPECT_EQ((*items[4].data)["inferred_kind"], "object");

    // An array: its own length and methods, then its elements' properties;
    // the "push" it is read with is its own, no element's.
    Fixture arr(":: Start\n<<run $inv.");
    auto array_items = arr.complete('.');
    ASSERT_EQ(array_items.size(), 9u);
    EXPECT_EQ(array_items[0].label, "length");
    EXPECT_EQ(array_items[0].kind, 9);
    EXPECT_EQ(array_items[1].label, "push()");
    EXPECT_EQ(array_items[1].kind, 1);
    EXPECT_EQ(array_items[1].sort_text, "0_000001_.push()");
    EXPECT_FALSE(find_label(array_items, "[0].push"));
    EXPECT_EQ(array_items[8].label, "[0].name");
    EXPECT_EQ(array_items[8].detail, "Element property of $inv");
    // An element's property goes over the dot: "$inv[0].name", not "$inv.[0].name".
    ASSERT_TRUE(array_items[8].text_edit);
    EXPECT_EQ(array_items[8].text_edit->new_text, "[0].name");
    EXPECT_EQ(array_items[8].text_edit->start_character, 10u);
    EXPECT_EQ(array_items[0].text_edit->start_character, 11u);
    // Only the names that begin with what is typed after the dot.
    Fixture pu(":: Start\n<<run $inv.pu");
    EXPECT_EQ(labels(pu.complete(std::nullopt)), (std::vector<std::string>{"push()"}));

    // Typed text after the dot is replaced, not the dot.
    Fixture typed(":: Start\n<<print $player.h");
    auto partial = typed.complete(std::nullopt);
    ASSERT_FALSE(partial.empty());
    EXPECT_EQ(partial[0].text_edit->start_character, 16u);

    Fixture global(":: Start\n<<run State.");
    auto members = global.complete('.');
    EXPECT_EQ(members.size(), 11u);
}

TEST(SugarCubeCompletion, HeaderLineTemplatesAndDefault) {
    Fixture header(":: Start [tag]\n");
    for (std::optional<char> trigger : {std::optional<char>{}, std::optional<char>{'<'}, std::optional<char>{'$'}}) {
        auto line0 = header.plugin.provide_completions(header.text, header.ws, kUri, 0, 5, trigger, header.groups);
        EXPECT_TRUE(line0.empty());
    }

    Fixture tpl(":: Start\nHello ?IN");
    auto templates = tpl.complete('?');
    ASSERT_EQ(templates.size(), 1u);
    EXPECT_EQ(templates[0].label, "?intro");
    EXPECT_EQ(templates[0].insert_text, "intro");
    EXPECT_TRUE(Fixture(":: Start\na?").complete('?').empty());

    Fixture plain(":: Start\nplain text");
    auto defaults = plain.complete(std::nullopt);
    // Story variables ($ sorts before _), then the four custom macros.
    ASSERT_EQ(defaults.size(), 7u);
    EXPECT_EQ(defaults[0].label, "$gold");
    EXPECT_EQ(defaults[0].sort_text, "1_000000");
    EXPECT_EQ(defaults[2].sort_text, "1_000002");
    EXPECT_EQ(defaults[0].data, (nlohmann::json{{"type", "variable"}, {"name", "$gold"}, {"is_temp", false}}));
    EXPECT_EQ(defaults[3].detail, "Custom macro");
}

TEST(SugarCubeCompletion, ReplaceRangeCountsUtf16Units) {
    // An astral character before the cursor counts two columns; so does typed text holding one.
    SugarCubeRegistry registry = sample_registry();
    read_var(registry, "$g\xF0\x9D\x90\x80ld", "");
    const SugarCubePlugin plugin{std::move(registry)};
    const std::string text = ":: Start\n\xF0\x9F\x98\x80 <<set $g\xF0\x9D\x90\x80";
    const auto ws = sample_workspace(text);
    const std::uint32_t end_column = 2 + 1 + 6 + 1 + 1 + 2;  // emoji, blank, "<<set ", "$", "g", bold A
    auto items = plugin.provide_completions(text, ws, kUri, 1, end_column, std::nullopt, {});
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].text_edit->end_character, end_column);
    EXPECT_EQ(items[0].text_edit->start_character, end_column - 3);
}

TEST(SugarCubeCompletion, ResolveContextAndTriggers) {
    EXPECT_EQ(SugarCubePlugin().completion_trigger_characters(), (std::vector<char>{'$', '_', '<', '[', '.', '"'}));
    EXPECT_EQ(Fixture(":: Start\n<</").context('<'), (types::CompletionContext{cc::CloseTag{""}}));
    EXPECT_EQ(Fixture(":: Start\n<<se").context('<'), (types::CompletionContext{cc::MacroName{"se"}}));
    EXPECT_EQ(Fixture(":: Start\nno link").context('['), (types::CompletionContext{cc::PassageName{""}}));
    EXPECT_EQ(Fixture(":: Start\n<<run $player.").context('.'),
              (types::CompletionContext{cc::VariableProperty{"$player"}}));
    EXPECT_EQ(Fixture(":: Start\nx State.").context('.'), (types::CompletionContext{cc::GlobalProperty{"State", {}}}));
    EXPECT_EQ(Fixture(":: Start\n?my-tpl").context('?'), (types::CompletionContext{cc::Template{"my-tpl"}}));
    EXPECT_EQ(Fixture(":: Start\nplain").context(std::nullopt), (types::CompletionContext{cc::None{}}));
}

}  // namespace
}  // namespace tolm_formats::sugarcube
