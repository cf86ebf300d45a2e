#pragma once
// An editor that works on a story folder at random: ranged edits (several in
// one change now and then), header renames, whole-text replacements, opened
// and closed documents (new, never saved buffers included), saves, files
// created, changed or deleted on disk (open ones too, one event or a batch
// of them in one notification), passage renames through the server,
// StoryData edits (another format or version, broken JSON, a renamed
// header, the original back), and events for story files the indexing
// leaves out (in an ignored folder, outside the story folder). Edits delete
// text, type passages above names the story holds twice and rename headers
// into and out of special names (Start, StoryInit, a widget tag). It keeps
// the texts it expects the server to hold and sends what an editor sends
// through its `Wire`. Inserted snippets bring links, passage headers with
// the story's names, CRLF and lone CR line ends, emoji, combining marks,
// lone UTF-16 surrogates, widgets and Macro.add script passages that define
// the macros other snippets call, and the variables and links of every
// story format's markup.
//
// Lines end at "\n", "\r\n" or a lone "\r", as the protocol counts them; no
// position it sends falls between the two characters of a "\r\n". A file
// that begins with a byte order mark is shown and sent without it, as
// editors do, and keeps it when it is written; in a story that has such
// files, files created on disk now and then begin with one too. A lone
// surrogate travels as its escape ("\ud83d") and stands in the texts kept
// as U+FFFD, which is what the server makes of it.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "apply_edits.hpp"
#include "file_uri.hpp"

namespace tolm_test {

class RandomEditor {
public:
    using json = nlohmann::json;
    using Notify = std::function<void(const std::string& method, const json& params)>;

    // How the editor reaches the server. Without `send_raw` no lone surrogate
    // is sent; without `request` no rename is asked for.
    struct Wire {
        Notify notify;
        // One whole JSON-RPC message body, sent as written.
        std::function<void(const std::string& body)> send_raw;
        // The server's reply to a request (with "result" or "error"); null without one.
        std::function<json(const std::string& method, const json& params)> request;
    };

    // `read_only` files are never edited nor changed on disk (script files,
    // say). `ignored` names a folder of the story folder that the project's
    // configuration ignores (none when empty).
    RandomEditor(std::filesystem::path story, unsigned seed, std::vector<std::string> read_only = {},
                 std::string ignored = {})
        : story_(std::move(story)), read_only_(std::move(read_only)), ignored_(std::move(ignored)), rng_(seed) {
        for (const auto& entry : std::filesystem::directory_iterator(story_)) {
            if (!entry.is_regular_file()) continue;
            const std::string name = entry.path().filename().string();
            std::string text = slurp(entry.path());
            if (text.rfind(kMark, 0) == 0) {
                text.erase(0, kMark.size());
                marked_.insert(name);
            }
            disk_[name] = std::move(text);
        }
        marks_new_files_ = !marked_.empty();
        for (const auto& [name, text] : disk_) {
            const std::size_t at = header_at(text, "StoryData");
            if (at == std::string::npos) continue;
            story_data_ = text.substr(at, passage_end(text, at) - at);
            break;
        }
    }

    ~RandomEditor() {
        std::error_code ignored;
        std::filesystem::remove_all(outside(), ignored);
    }
    RandomEditor(const RandomEditor&) = delete;
    RandomEditor& operator=(const RandomEditor&) = delete;

    std::string uri(const std::string& name) const { return escaped_uri_of((story_ / name).string()); }
    std::mt19937& rng() { return rng_; }
    int edits() const { return edits_; }
    // What the server answered that an editor could not apply.
    const std::vector<std::string>& problems() const { return problems_; }
    // The files on disk and the open documents.
    std::vector<std::string> known_names() const {
        std::set<std::string> out;
        for (const auto& [name, text] : disk_) out.insert(name);
        for (const auto& [name, editor] : open_) out.insert(name);
        return {out.begin(), out.end()};
    }
    std::vector<std::string> open_names() const {
        std::vector<std::string> out;
        for (const auto& [name, editor] : open_) out.push_back(name);
        return out;
    }

    // One action of the editor.
    void step(const Notify& notify) { step(Wire{notify, nullptr, nullptr}); }
    void step(const Wire& wire) {
        const unsigned roll = rng_() % 100;
        if (roll < 42) {
            edit(wire);
        } else if (roll < 53) {
            open(wire.notify);
        } else if (roll < 63) {
            close(wire.notify);
        } else if (roll < 71) {
            save(wire.notify);
        } else if (roll < 79) {
            change_on_disk(wire.notify);
        } else if (roll < 85) {
            batch_on_disk(wire.notify);
        } else if (roll < 89) {
            change_left_out_files(wire.notify);
        } else if (roll < 95 && wire.request) {
            rename(wire);
        } else {
            edit_story_data(wire.notify);
        }
    }

    // Closes every document: the server then holds what the disk holds.
    void close_all(const Notify& notify) {
        while (!open_.empty()) {
            const std::string name = open_.begin()->first;
            open_.erase(open_.begin());
            notify("textDocument/didClose", json{{"textDocument", {{"uri", uri(name)}}}});
        }
    }

    // The texts a fresh server must see: the disk, with the open editors' texts.
    // The open documents whose text begins with the mark, as the editor sent
    // them: their positions count the mark, which a file read from disk
    // drops, so a fresh server is sent them as well.
    std::vector<std::pair<std::string, std::string>> texts_sent_with_the_mark() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& [name, editor] : open_) {
            if (editor.text.starts_with(kMark)) out.emplace_back(uri(name), editor.text);
        }
        return out;
    }
    void write_final_texts() {
        for (const auto& [name, editor] : open_) write(name, editor.text);
    }
    // Undoes `write_final_texts` in the middle of a session, without telling
    // the server: the disk holds again what the editor saved.
    void restore_disk() {
        for (const auto& [name, editor] : open_) {
            if (auto it = disk_.find(name); it != disk_.end()) {
                write(name, it->second);
            } else {
                std::filesystem::remove(story_ / name);
            }
        }
    }

    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Written whole and then moved into place, as editors save: a server
    // reading the file meanwhile sees the old text or the new, never a part.
    static void spill(const std::filesystem::path& p, const std::string& text) {
        std::filesystem::create_directories(p.parent_path());
        const std::filesystem::path part = p.string() + ".part";
        std::ofstream(part, std::ios::binary) << text;
        std::filesystem::rename(part, p);
    }
    // Line and UTF-16 column of a byte offset; lines end at "\n", "\r\n" or
    // a lone "\r".
    static json position_of(const std::string& text, std::size_t offset) {
        int line = 0;
        std::size_t start = 0;
        for (std::size_t i = 0; i < offset; ++i) {
            const bool lone_cr = text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n');
            if (text[i] == '\n' || lone_cr) {
                ++line;
                start = i + 1;
            }
        }
        int column = 0;
        for (std::size_t i = start; i < offset; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (continuation(c)) continue;
            column += c >= 0xF0 ? 2 : 1;
        }
        return json{{"line", line}, {"character", column}};
    }

private:
    struct Editor {
        std::string text;
        int version = 1;
    };

    // A lone surrogate: the escape it travels as and what the texts keep.
    static constexpr const char* kReplacement = "\xEF\xBF\xBD";
    // The byte order mark some editors begin a file with.
    static constexpr std::string_view kMark = "\xEF\xBB\xBF";

    // A story file written as the editor shows it, with the mark it began with.
    void write(const std::string& name, const std::string& text) {
        spill(story_ / name, marked_.count(name) ? std::string(kMark) + text : text);
    }
    // In a message body before it is sent: "@@LONEd83d@@" stands for "\ud83d".
    static std::string lone_marker(const std::string& hex) { return "@@LONE" + hex + "@@"; }

    static bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

    template <typename Map>
    std::string pick(const Map& map) {
        auto it = map.begin();
        std::advance(it, static_cast<long>(rng_() % map.size()));
        return it->first;
    }
    bool writable(const std::string& name) const {
        return std::find(read_only_.begin(), read_only_.end(), name) == read_only_.end();
    }
    // The nearest offset at or after `at` that starts a character and does
    // not split a "\r\n".
    static std::size_t settle(const std::string& text, std::size_t at) {
        at = std::min(at, text.size());
        while (at < text.size() && continuation(static_cast<unsigned char>(text[at]))) ++at;
        if (at > 0 && at < text.size() && text[at - 1] == '\r' && text[at] == '\n') ++at;
        return at;
    }
    // The offset of the header line ":: name" (what follows the name aside), or npos.
    static std::size_t header_at(const std::string& text, const std::string& name) {
        const std::string header = ":: " + name;
        for (std::size_t at = 0; at < text.size();) {
            if (text.compare(at, header.size(), header) == 0) {
                const std::size_t after = at + header.size();
                if (after == text.size() || text[after] == '\r' || text[after] == '\n' || text[after] == ' ' ||
                    text[after] == '[' || text[after] == '{') {
                    return at;
                }
            }
            const std::size_t next = text.find('\n', at);
            if (next == std::string::npos) break;
            at = next + 1;
        }
        return std::string::npos;
    }
    // Where the passage whose header starts at `at` ends: the next header line or the end.
    static std::size_t passage_end(const std::string& text, std::size_t at) {
        const std::size_t next = text.find("\n::", at);
        return next == std::string::npos ? text.size() : next + 1;
    }
    // A header line ":: name [tags]": where the line starts and where its name lies.
    struct Header {
        std::size_t line = 0;
        std::size_t name = 0;
        std::size_t name_end = 0;
    };
    static std::vector<Header> headers(const std::string& text) {
        std::vector<Header> out;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            if (text.compare(at, 3, ":: ") == 0) {
                std::size_t name_end = at + 3;
                while (name_end < end && text[name_end] != '[' && text[name_end] != '{' && text[name_end] != '\r') {
                    ++name_end;
                }
                while (name_end > at + 3 && text[name_end - 1] == ' ') --name_end;
                if (name_end > at + 3) out.push_back({at, at + 3, name_end});
            }
            at = end + 1;
        }
        return out;
    }
    // Where files of the story that the indexing leaves out lie: beside the
    // story folder, so outside it.
    std::filesystem::path outside() const { return story_.parent_path() / (story_.filename().string() + "-outside"); }

    std::vector<std::string> passage_names() const {
        std::vector<std::string> names;
        auto scan = [&](const std::string& text) {
            std::size_t at = 0;
            while (at < text.size()) {
                const std::size_t end = std::min(text.find('\n', at), text.size());
                if (text.compare(at, 2, "::") == 0) {
                    std::string line = text.substr(at + 2, end - at - 2);
                    line = line.substr(0, line.find_first_of("[{\r"));
                    while (!line.empty() && line.front() == ' ') line.erase(0, 1);
                    while (!line.empty() && line.back() == ' ') line.pop_back();
                    // Story metadata is read when indexing, not when editing.
                    if (!line.empty() && line.rfind("Story", 0) != 0 && line.find('\\') == std::string::npos &&
                        line.find('"') == std::string::npos) {
                        names.push_back(line);
                    }
                }
                at = end + 1;
            }
        };
        for (const auto& [name, text] : disk_) scan(text);
        for (const auto& [name, editor] : open_) scan(editor.text);
        if (names.empty()) names.push_back("Start");
        return names;
    }
    std::size_t boundary(const std::string& text) {
        return settle(text, text.empty() ? 0 : rng_() % (text.size() + 1));
    }
    std::string snippet() {
        const auto names = passage_names();
        const std::string name = names[rng_() % names.size()];
        const std::string fresh = "Room " + std::to_string(rng_() % 6);
        // Custom macros come and go: widgets defined, called open and closed.
        const std::string widget = "w" + std::to_string(rng_() % 3);
        switch (rng_() % 63) {
            case 0: return "[[" + name + "]]";
            case 1: return "[[Go->" + fresh + "]]";
            case 2: return "\n:: " + (rng_() % 2 ? name : fresh) + "\n";
            case 3: return "\r\n:: " + fresh + " [tag]\r\nText\r\n";
            case 4: return "<<set $v to \"" + name + "\">>";
            case 5: return "<<goto $v>>";
            case 6: return "<<if $gold gt 1>>rich<</if>>";
            case 7: return "e\xCC\x81";  // e and a combining acute accent
            case 8: return "\xF0\x9F\x8E\x89";  // party popper, two UTF-16 units
            case 9: return "\n";
            case 10: return "\r\n";
            case 11: return "<<include \"" + name + "\">>";
            case 12: return "[[\xF0\x9F\x8E\x89 " + fresh + "|" + name + "]]";
            case 13: return ":: StoryInit\n<<set $gold to 0>>\n";
            case 14: return "<<link \"x\" \"" + fresh + "\">><</link>>";
            case 15: return "[[" + fresh + "]]";
            case 16: return "\n:: " + fresh + "\n[[" + name + "]]\n";
            case 17: return "\r";  // a lone CR ends a line too
            case 18: return "\r:: " + fresh + "\r[[" + name + "]]\r";
            case 19: return "x\ry";
            case 20: return "\xF0\x9F\x91\x8B[[" + name + "]]\xF0\x9F\x91\x8B";  // waving hands around a link
            case 21: return "\n:: " + fresh + " [widget]\n<<widget \"" + widget + "\">>hi<</widget>>\n";
            case 22: return "<<widget \"" + widget + "\" container>>_contents<</widget>>";
            case 23: return "<<" + widget + ">>";
            case 24: return "<<" + widget + ">>x<</" + widget + ">>";
            case 25: return "\n:: " + fresh + " [script]\nMacro.add(\"" + widget + "\", {tags: null, handler() {}});\n";
            // The variables and links of the other story formats.
            case 26: return "(set: $gold to 1)";
            case 27: return "(if: $gold > 1)[rich [[" + name + "]]]";
            case 28: return "gold: 1\n--\n";
            case 29: return "{embed passage: '" + name + "'}";
            case 30: return "<% s.gold = 1 %>";
            case 31: return "<%= s.gold %>[[" + name + "<-go]]";
            // Special passages coming in.
            case 32: return "\n:: Start\n[[" + name + "]]\n";
            case 33: return "\n:: StoryInit [widget]\n<<set $gold to 2>>\n";
            // Lines joined story-wide, by a tag or by <<nobr>>.
            case 34: return std::string("\n:: ") + fresh + " [script]\nConfig.passages.nobr = " +
                            (rng_() % 2 ? "true" : "false") + ";\n";
            case 35: return "\n:: " + fresh + " [nobr]\n<<set $v to \"" + name + "\" // c\n>><<goto\n$v>>\n";
            case 36: return "<<nobr>><<script>>var a = 1\nvar b = 2<</script>><</nobr>>";
            // Comments across a macro's clauses, chained link separators,
            // a bare value before "/>", a Harlowe string holding "[[".
            case 37: return "<<if $gold>>/*<<else>>[[" + name + "]]*/<</if>>";
            case 38: return "[[A|" + name + "|x]] [[Go->" + fresh + "->x]]";
            case 39: return "<a data-passage=" + fresh + "/>go";
            case 40: return "(set: $s to \"[[\")[[" + name + "]]";
            // Every write SugarCube makes: statement lists, input macros,
            // loop variables, setters, the state API, macros in formatting
            // and line markup, and `$name` in plain JavaScript.
            case 41: return "<<set $a to 1; $m to \"" + name + "\"\n$n[_i] = $n[_i] + 1>><<run ($l ??= []).push(1)>>";
            case 42: return "<<textbox \"$name\" \"\">><<for _k, $v range $list>>.<</for>><<for $i to 0; $i lt 2; $i++>><</for>>";
            case 43: return "[[Go|" + name + "][$key to true]] <<actions [[" + name + "][$seen to 1]]>>";
            case 44: return "<a data-passage=\"" + fresh + "\" data-setter=\"$door to 1\">o</a>";
            case 45: return "\n* ''<<set $bold to 1>> //<<set $gold to $bold>>\n! <<set $head to 2>>\n";
            case 46: return "<<script>>State.setVar(\"$via\", {}); var $el = 1; State.variables.inv = [];<</script>>";
            // A <<script>> that names its language reads by the story's version.
            case 47: return std::string("<<script ") + (rng_() % 2 ? "\"TwineScript\"" : "'lua'") +
                            ">>$gold to $seen; _t = 1<</script>>";
            // Destructuring, variables inside literal values, text in
            // strings and the names State.setVar reads.
            case 48: return "<<set [$a, ...$r] to [1, \"" + name + "\"]; ({k: $x} = {k: $gold})>><<set $o ??= {a: $b, n: [$c]}>>";
            case 49: return "<<set setup.g to \"Hi $nm\">><<print \"Gold: $gold\">><<run State.setVar(\" $t\", 1); State.setVar(\"$a + $b\", 2)>>";
            // Input macros as their handlers take them, or refuse them.
            case 50: return "<<textbox \" $t\" \"$d\">><<checkbox \"$c\" false>><<checkbox \"$k\" 0 1 autocheck>>"
                            "<<cycle \"$cy\" autoselect>><<option \"a $o\">><</cycle>><<listbox \"$lb\">><</listbox>>";
            // Attribute values: text, directives and setters.
            case 51: return "<span title=\"Gold: $x\" @title=\"$y\">t</span><a data-setter=\"$z to 1\">n</a>"
                            "<a data-passage=\"" + fresh + "\" @data-setter=\"$w to 1\">w</a>";
            case 52: return "<span title=\"$x";  // a tag left open
            // Harlowe's stores and Snowman's comparisons.
            case 53: return "(input-box: bind $hn, \"X\")(set: $a to 1, $b to it)(set: $c's key to 3)";
            case 54: return "(unpack: (a: 1, 2) into (a: $h, $i))(move: $a into $b)(dialog: bind $ans, \"Sure?\", \"Yes\")";
            case 55: return "<% s.x === 1; s.z += 1; s.q++; window.story.state.w = s.x %>";
            // Snowman's state named in prose, comments and strings (none),
            // by string keys and as destructuring targets.
            case 56: return "s.p = 1 <% /* s.c = 1 */ s[\"k\"] = 'and s.w = 1'; [s.a, s.b] = [1, 2] %>";
            case 57: return "<% ({k: s.o} = {k: s['q']}); `s.t ${s.u}` // s.l = 1\n%>";
            // Each tag's code as the template compiles it: afresh after the
            // tag before, or inside a comment or template literal left open.
            case 58: return "<%= s.a %> <%= /'/.test(s.b) %><% s.x = 1 // c %><% [s.a, story.state.b] = [1, 2] %>";
            case 59: return "<% /* %> s.f <% */ s.f = 2 %><% var t = `a %> ${s.i} `s.j <% ` %>";
            case 60: return "<% story.state.n = 'x'; story.state['k'] += 1 %><%= story.state.n %><%- window.story.state.k %>";
            // A rule of dashes, which blanks after them make text before SugarCube 2.37.
            case 61: return std::string("\n----") + (rng_() % 2 ? " " : "\t") + "\n";
            default: return " word";
        }
    }
    // A snippet with the file's line ends: "\n" becomes "\r\n" now and then
    // in a file that uses CRLF.
    std::string snippet_for(const std::string& text) {
        std::string s = snippet();
        if (text.find("\r\n") == std::string::npos || rng_() % 3 == 0) return s;
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
            out += s[i];
        }
        return out;
    }
    // Text with lone surrogates: the wire text (with markers for the
    // escapes) and the text kept.
    std::pair<std::string, std::string> lone_surrogates() {
        static const char* const kUnits[] = {"d83d", "de00", "dbff", "dc4b"};
        const std::string escape = kUnits[rng_() % 4];
        switch (rng_() % 4) {
            case 0: return {lone_marker(escape), kReplacement};
            case 1: return {"x" + lone_marker(escape) + "y", std::string("x") + kReplacement + "y"};
            case 2: return {"[[" + lone_marker(escape) + " Room 1]]", std::string("[[") + kReplacement + " Room 1]]"};
            default:
                // The two halves of an emoji the wrong way round: two lone surrogates.
                return {lone_marker("dc4b") + lone_marker("d83d"), std::string(kReplacement) + kReplacement};
        }
    }

    // Sends a didChange; the changes' texts may carry lone surrogate markers.
    void send_change(const Wire& wire, const std::string& name, Editor& editor, const json& changes) {
        const json params{{"textDocument", {{"uri", uri(name)}, {"version", ++editor.version}}},
                          {"contentChanges", changes}};
        std::string body = json{{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"}, {"params", params}}.dump();
        if (body.find("@@LONE") == std::string::npos) {
            wire.notify("textDocument/didChange", params);
        } else {
            for (std::size_t at = body.find("@@LONE"); at != std::string::npos; at = body.find("@@LONE", at)) {
                body.replace(at, 12, "\\u" + body.substr(at + 6, 4));
            }
            wire.send_raw(body);
        }
        ++edits_;
    }

    void edit(const Wire& wire) {
        std::vector<std::string> candidates;
        for (const auto& [name, editor] : open_) {
            if (writable(name)) candidates.push_back(name);
        }
        if (candidates.empty()) {
            open(wire.notify);
            return;
        }
        const std::string name = candidates[rng_() % candidates.size()];
        Editor& editor = open_[name];
        json changes = json::array();
        const int count = rng_() % 5 == 0 ? 2 + static_cast<int>(rng_() % 2) : 1;
        for (int i = 0; i < count; ++i) {
            std::string& text = editor.text;
            const unsigned kind = rng_() % 30;
            if (kind == 0) {
                // A whole new text.
                text = ":: " + passage_names()[0] + "\n" + snippet() + "\n";
                changes.push_back(json{{"text", text}});
                continue;
            }
            std::size_t start = boundary(text);
            std::size_t end = start;
            std::string insert;
            std::string sent;
            if (kind < 7) {
                end = settle(text, start + rng_() % 24);
            } else if (kind < 11) {
                // A letter typed into a passage's name: a rename.
                std::vector<std::size_t> headers;
                for (std::size_t at = 0; at + 3 < text.size(); at = text.find('\n', at) + 1) {
                    if (text.compare(at, 3, ":: ") == 0) headers.push_back(at + 3);
                    if (text.find('\n', at) == std::string::npos) break;
                }
                if (!headers.empty()) {
                    start = end = settle(text, headers[rng_() % headers.size()] + rng_() % 3);
                }
                insert = std::string(1, static_cast<char>('A' + rng_() % 3));
            } else if (kind < 13 && wire.send_raw) {
                auto lone = lone_surrogates();
                sent = std::move(lone.first);
                insert = std::move(lone.second);
            } else if (kind == 13 && (marked_.count(name) || text.starts_with(kMark))) {
                // At the very start of a file that began with the mark:
                // something typed before the mark, the first character
                // (the mark or what was typed before it) deleted, or the
                // mark typed again.
                start = end = 0;
                const unsigned how = rng_() % 4;
                if (how == 0) {
                    insert = "X";
                } else if (how == 1) {
                    insert = rng_() % 2 ? "\n" : ":: ";
                } else if (how == 2) {
                    end = settle(text, 1);
                } else {
                    insert = std::string(kMark);
                }
            } else if (kind >= 26 && kind < 28) {
                // A passage typed above a name the story holds twice: on
                // the line above its header, or right before it.
                const auto names = passage_names();
                std::vector<Header> twice;
                for (const auto& h : headers(text)) {
                    const std::string name = text.substr(h.name, h.name_end - h.name);
                    if (std::count(names.begin(), names.end(), name) > 1) twice.push_back(h);
                }
                insert = ":: Room " + std::to_string(rng_() % 6) + "\n";
                if (!twice.empty()) {
                    const Header& h = twice[rng_() % twice.size()];
                    std::size_t at = h.line;
                    if (at >= 2 && rng_() % 2) {
                        const std::size_t feed = text.rfind('\n', at - 2);
                        at = feed == std::string::npos ? 0 : feed + 1;
                    }
                    start = end = at;
                }
            } else if (kind >= 28) {
                // A header's name made special or plain, or a widget tag
                // given or taken.
                const auto found = headers(text);
                insert = snippet_for(text);
                if (!found.empty()) {
                    const Header& h = found[rng_() % found.size()];
                    static const char* const kSpecial[] = {"Start", "StoryInit", "PassageReady"};
                    const std::size_t line_end = text.find_first_of("\r\n", h.name_end);
                    const bool widget = text.compare(h.name_end, 9, " [widget]") == 0;
                    const unsigned how = rng_() % 3;
                    if (how == 2 && widget) {
                        start = h.name_end;
                        end = h.name_end + 9;
                        insert.clear();
                    } else if (how == 2 && (line_end == std::string::npos || line_end == h.name_end)) {
                        start = end = h.name_end;
                        insert = " [widget]";
                    } else {
                        start = h.name;
                        end = h.name_end;
                        insert = how == 0 ? kSpecial[rng_() % 3] : "Room " + std::to_string(rng_() % 6);
                    }
                }
            } else {
                insert = snippet_for(text);
            }
            if (sent.empty()) sent = insert;
            changes.push_back(json{{"range", {{"start", position_of(text, start)}, {"end", position_of(text, end)}}},
                                   {"text", sent}});
            text.replace(start, end - start, insert);
        }
        send_change(wire, name, editor, changes);
    }

    void open(const Notify& notify) {
        std::vector<std::string> closed;
        for (const auto& [name, text] : disk_) {
            if (!open_.count(name)) closed.push_back(name);
        }
        std::string name;
        std::string text;
        if (!closed.empty() && rng_() % 4 != 0) {
            name = closed[rng_() % closed.size()];
            text = disk_[name];
            // Some editors send the mark a file begins with as its first
            // character; the text then holds it, and so does the file.
            if (marked_.count(name) && rng_() % 2) text.insert(0, kMark);
        } else {
            // A new buffer, never saved: it may repeat names of the story.
            name = "new" + std::to_string(rng_() % 3) + ".tw";
            if (open_.count(name)) return;
            const auto names = passage_names();
            text = ":: " + names[rng_() % names.size()] + "\n" + snippet() + "\n";
        }
        open_[name] = Editor{text, 1};
        notify("textDocument/didOpen",
               json{{"textDocument", {{"uri", uri(name)}, {"languageId", "twee"}, {"version", 1}, {"text", text}}}});
    }

    void close(const Notify& notify) {
        if (open_.empty()) return;
        const std::string name = pick(open_);
        open_.erase(name);
        notify("textDocument/didClose", json{{"textDocument", {{"uri", uri(name)}}}});
    }

    void save(const Notify& notify) {
        if (open_.empty()) return;
        const std::string name = pick(open_);
        if (!writable(name)) return;
        const bool created = !disk_.count(name);
        disk_[name] = open_[name].text;
        write(name, disk_[name]);
        notify("textDocument/didSave", json{{"textDocument", {{"uri", uri(name)}}}});
        notify("workspace/didChangeWatchedFiles", json{{"changes", {{{"uri", uri(name)}, {"type", created ? 1 : 2}}}}});
    }

    // One change on disk (open files too: their editors' texts stay) and the
    // event a file watcher reports for it; none when nothing can change.
    json disk_event() {
        std::vector<std::string> files;
        for (const auto& [name, text] : disk_) {
            if (writable(name)) files.push_back(name);
        }
        const unsigned roll = rng_() % 10;
        if (files.empty() || roll < 2) {
            // A file that comes on disk, maybe under the name of a new buffer.
            const std::string name = rng_() % 3 ? "disk" + std::to_string(rng_() % 8) + ".tw"
                                                : "new" + std::to_string(rng_() % 3) + ".tw";
            if (!writable(name)) return nullptr;
            const bool created = !disk_.count(name);
            const auto names = passage_names();
            disk_[name] = ":: " + (rng_() % 2 ? names[rng_() % names.size()] : "Room " + std::to_string(rng_() % 6)) +
                          "\n" + snippet() + "\n";
            if (created && marks_new_files_ && rng_() % 2 == 0) marked_.insert(name);
            write(name, disk_[name]);
            return json{{"uri", uri(name)}, {"type", created ? 1 : 2}};
        }
        const std::string name = files[rng_() % files.size()];
        if (roll < 4) {
            std::filesystem::remove(story_ / name);
            disk_.erase(name);
            marked_.erase(name);
            return json{{"uri", uri(name)}, {"type", 3}};
        }
        std::string& text = disk_[name];
        text.insert(boundary(text), snippet_for(text));
        write(name, text);
        return json{{"uri", uri(name)}, {"type", 2}};
    }

    void change_on_disk(const Notify& notify) {
        json event = disk_event();
        if (event.is_null()) return;
        notify("workspace/didChangeWatchedFiles", json{{"changes", json::array({event})}});
    }

    // Several changes on disk reported in one notification, now and then
    // more than a file watcher's usual handful.
    void batch_on_disk(const Notify& notify) {
        const int count = rng_() % 4 == 0 ? 17 + static_cast<int>(rng_() % 8) : 2 + static_cast<int>(rng_() % 4);
        json events = json::array();
        for (int i = 0; i < count; ++i) {
            json event = disk_event();
            if (!event.is_null()) events.push_back(std::move(event));
        }
        if (!events.empty()) notify("workspace/didChangeWatchedFiles", json{{"changes", events}});
    }

    // Story files the indexing leaves out (in the ignored folder, outside
    // the story folder) come, change or go, and a watcher reports them, now
    // and then among many changes of the story's own files: the story stays.
    void change_left_out_files(const Notify& notify) {
        json events = json::array();
        const int count = 1 + static_cast<int>(rng_() % 3);
        for (int i = 0; i < count; ++i) {
            const std::filesystem::path path =
                !ignored_.empty() && rng_() % 2 ? story_ / ignored_ / ("built" + std::to_string(rng_() % 3) + ".twee")
                                                : outside() / ("outside" + std::to_string(rng_() % 3) + ".tw");
            const std::string file_uri = escaped_uri_of(path.string());
            const bool exists = std::filesystem::exists(path);
            if (exists && rng_() % 3 == 0) {
                std::filesystem::remove(path);
                events.push_back(json{{"uri", file_uri}, {"type", 3}});
                continue;
            }
            const auto names = passage_names();
            spill(path, ":: " + names[rng_() % names.size()] + "\n" + snippet() + "\n:: Start\n[[" +
                            names[rng_() % names.size()] + "]]\n");
            events.push_back(json{{"uri", file_uri}, {"type", exists ? 2 : 1}});
        }
        if (rng_() % 3 == 0) {
            for (int i = 0; i < 17; ++i) {
                json event = disk_event();
                if (!event.is_null()) events.push_back(std::move(event));
            }
        }
        notify("workspace/didChangeWatchedFiles", json{{"changes", events}});
    }

    // Asks the server to rename a passage at its header and applies the
    // edits it returns as an editor does: open documents get a change,
    // closed files are written and reported.
    void rename(const Wire& wire) {
        std::vector<std::pair<std::string, std::size_t>> headers;
        for (const auto& [name, editor] : open_) {
            if (!writable(name)) continue;
            const std::string& text = editor.text;
            for (std::size_t at = 0; at < text.size();) {
                if (text.compare(at, 3, ":: ") == 0 && at + 3 < text.size() && text[at + 3] != '\r' &&
                    text[at + 3] != '\n') {
                    headers.emplace_back(name, at + 3);
                }
                const std::size_t next = text.find('\n', at);
                if (next == std::string::npos) break;
                at = next + 1;
            }
        }
        if (headers.empty()) return;
        const auto [name, offset] = headers[rng_() % headers.size()];
        const auto names = passage_names();
        std::string new_name;
        switch (rng_() % 6) {
            case 0: new_name = "Room " + std::to_string(rng_() % 6); break;
            case 1: new_name = "\xF0\x9F\x8E\x89 Hall " + std::to_string(rng_() % 3); break;
            case 2: new_name = names[rng_() % names.size()]; break;  // a name taken already
            case 3: new_name = "Start"; break;
            case 4: new_name = "StoryInit"; break;
            default: new_name = "Renamed " + std::to_string(rng_() % 4); break;
        }
        const json reply = wire.request(
            "textDocument/rename",
            json{{"textDocument", {{"uri", uri(name)}}}, {"position", position_of(open_[name].text, offset)},
                 {"newName", new_name}});
        if (!reply.is_object() || !reply.contains("result") || !reply["result"].is_object()) return;
        const json& result = reply["result"];
        if (!result.contains("changes")) {
            problems_.push_back("a rename answered without \"changes\": " + result.dump());
            return;
        }
        json events = json::array();
        for (const auto& [target, edits] : result["changes"].items()) {
            std::string file;
            for (const auto& [candidate, text] : disk_) {
                if (uri(candidate) == target) file = candidate;
            }
            for (const auto& [candidate, editor] : open_) {
                if (uri(candidate) == target) file = candidate;
            }
            if (file.empty()) {
                problems_.push_back("a rename edits " + target + ", which the editor does not have");
                continue;
            }
            if (auto it = open_.find(file); it != open_.end()) {
                // The edits of one list refer to the text before any of
                // them: sent from the last to the first, each range holds.
                // Inserts at one place go in the reverse of their order.
                std::vector<std::pair<std::size_t, std::size_t>> order;  // offset, index
                for (std::size_t i = 0; i < edits.size(); ++i) {
                    const auto& r = edits[i]["range"];
                    order.emplace_back(editor_offset(it->second.text, r["start"]["line"], r["start"]["character"]), i);
                }
                std::sort(order.begin(), order.end(), std::greater<>());
                json changes = json::array();
                for (const auto& entry : order) {
                    const auto& e = edits[entry.second];
                    changes.push_back(json{{"range", e["range"]}, {"text", e["newText"]}});
                }
                it->second.text = apply_text_edits(it->second.text, edits);
                send_change(wire, file, it->second, changes);
            } else {
                disk_[file] = apply_text_edits(disk_[file], edits);
                write(file, disk_[file]);
                events.push_back(json{{"uri", uri(file)}, {"type", 2}});
            }
        }
        if (!events.empty()) wire.notify("workspace/didChangeWatchedFiles", json{{"changes", events}});
    }

    // Replaces the StoryData passage (by any of the header names given it
    // here) with another format or version, broken JSON, a renamed header
    // or the original, in its open editor or on disk.
    void edit_story_data(const Notify& notify) {
        static const char* const kHeaders[] = {"StoryData", "StoryDataX", "Story Data"};
        std::string file;
        std::size_t start = std::string::npos;
        std::string* text = nullptr;
        // The text an editor shows: the open editor's, else the file's.
        auto find_in = [&](const std::string& name, std::string& shown) {
            if (!writable(name) || start != std::string::npos) return;
            for (const char* header : kHeaders) {
                const std::size_t at = header_at(shown, header);
                if (at != std::string::npos) {
                    file = name;
                    start = at;
                    text = &shown;
                    return;
                }
            }
        };
        for (auto& [name, editor] : open_) find_in(name, editor.text);
        for (auto& [name, shown] : disk_) {
            if (!open_.count(name)) find_in(name, shown);
        }
        if (file.empty()) {
            // None left: one comes back at the end of a story file.
            std::vector<std::string> files;
            for (const auto& [name, t] : disk_) {
                if (writable(name) && name.find(".js") == std::string::npos) files.push_back(name);
            }
            if (files.empty()) return;
            file = files[rng_() % files.size()];
        }
        if (!text) text = open_.count(file) ? &open_[file].text : &disk_[file];
        std::string passage;
        if (start == std::string::npos) {
            start = text->size();
            if (!text->empty() && text->back() != '\n' && text->back() != '\r') passage = "\n";
        }
        const std::size_t end = start == text->size() ? start : passage_end(*text, start);
        static const char* const kFormats[] = {"SugarCube", "Harlowe", "Chapbook", "Snowman", "Paperthin"};
        static const char* const kVersions[] = {"2.36.1", "2.37.3", "3.3.9", "2.0.0", "1.0.0"};
        const std::string json_start = "{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":\"";
        switch (rng_() % 5) {
            case 0:
                passage += ":: StoryData\n" + json_start + kFormats[rng_() % 5] + "\",\"format-version\":\"" +
                          kVersions[rng_() % 5] + "\",\"start\":\"Start\"}\n";
                break;
            case 1:
                passage += ":: StoryData\n" + json_start + "SugarCube\",\"format-version\":\"" +
                          kVersions[rng_() % 5] + "\"\n";  // the closing brace gone
                break;
            case 2:
                passage += std::string(":: ") + kHeaders[1 + rng_() % 2] + "\n" + json_start +
                          "SugarCube\",\"format-version\":\"2.36.1\"}\n";
                break;
            default:
                passage += story_data_.empty() ? ":: StoryData\n" + json_start + "SugarCube\"}\n" : story_data_;
                break;
        }
        if (open_.count(file)) {
            Editor& editor = open_[file];
            const json change{{"range", {{"start", position_of(*text, start)}, {"end", position_of(*text, end)}}},
                              {"text", passage}};
            text->replace(start, end - start, passage);
            const json params{{"textDocument", {{"uri", uri(file)}, {"version", ++editor.version}}},
                              {"contentChanges", json::array({change})}};
            notify("textDocument/didChange", params);
            ++edits_;
        } else {
            text->replace(start, end - start, passage);
            write(file, *text);
            notify("workspace/didChangeWatchedFiles", json{{"changes", {{{"uri", uri(file)}, {"type", 2}}}}});
        }
    }

    std::filesystem::path story_;
    std::vector<std::string> read_only_;
    std::string ignored_;
    std::mt19937 rng_;
    std::map<std::string, std::string> disk_;
    std::map<std::string, Editor> open_;
    // The files whose bytes on disk begin with the mark.
    std::set<std::string> marked_;
    bool marks_new_files_ = false;
    std::string story_data_;  // the StoryData passage the story began with
    std::vector<std::string> problems_;
    int edits_ = 0;
};

}  // namespace tolm_test
