#pragma once
// An editor that works on a story folder at random: ranged edits (several in
// one change now and then), header renames, whole-text replacements, opened
// and closed documents (new, never saved buffers included), saves, and files
// changed or deleted on disk. It keeps the texts it expects the server to
// hold and sends what an editor sends through `Notify`. Inserted snippets
// bring links, passage headers with the story's names, CRLF line ends,
// emoji and combining marks.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tolm_test {

class RandomEditor {
public:
    using json = nlohmann::json;
    using Notify = std::function<void(const std::string& method, const json& params)>;

    // `read_only` files are never edited nor changed on disk (the StoryData
    // passage's file, say).
    RandomEditor(std::filesystem::path story, unsigned seed, std::vector<std::string> read_only = {})
        : story_(std::move(story)), read_only_(std::move(read_only)), rng_(seed) {
        for (const auto& entry : std::filesystem::directory_iterator(story_)) {
            disk_[entry.path().filename().string()] = slurp(entry.path());
        }
    }

    std::string uri(const std::string& name) const { return "file://" + (story_ / name).string(); }
    std::mt19937& rng() { return rng_; }
    const std::string& last_edited() const { return last_edited_; }
    int edits() const { return edits_; }
    std::vector<std::string> open_names() const {
        std::vector<std::string> out;
        for (const auto& [name, editor] : open_) out.push_back(name);
        return out;
    }

    // One action of the editor.
    void step(const Notify& notify) {
        const unsigned roll = rng_() % 100;
        if (roll < 50) {
            edit(notify);
        } else if (roll < 65) {
            open(notify);
        } else if (roll < 78) {
            close(notify);
        } else if (roll < 89) {
            save(notify);
        } else {
            change_on_disk(notify);
        }
    }

    // The texts a fresh server must see: the disk, with the open editors' texts.
    void write_final_texts() {
        for (const auto& [name, editor] : open_) spill(story_ / name, editor.text);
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
    // Line and UTF-16 column of a byte offset; lines end at line feeds.
    static json position_of(const std::string& text, std::size_t offset) {
        int line = 0;
        std::size_t start = 0;
        for (std::size_t i = 0; i < offset; ++i) {
            if (text[i] == '\n') {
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
                    if (!line.empty() && line != "StoryData" && line != "StoryTitle") names.push_back(line);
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
        std::size_t at = text.empty() ? 0 : rng_() % (text.size() + 1);
        while (at < text.size() && continuation(static_cast<unsigned char>(text[at]))) ++at;
        return at;
    }
    std::string snippet() {
        const auto names = passage_names();
        const std::string name = names[rng_() % names.size()];
        const std::string fresh = "Room " + std::to_string(rng_() % 6);
        switch (rng_() % 18) {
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
            default: return " word";
        }
    }

    void edit(const Notify& notify) {
        std::vector<std::string> candidates;
        for (const auto& [name, editor] : open_) {
            if (writable(name)) candidates.push_back(name);
        }
        if (candidates.empty()) {
            open(notify);
            return;
        }
        const std::string name = candidates[rng_() % candidates.size()];
        Editor& editor = open_[name];
        json changes = json::array();
        const int count = rng_() % 5 == 0 ? 2 + static_cast<int>(rng_() % 2) : 1;
        for (int i = 0; i < count; ++i) {
            std::string& text = editor.text;
            const unsigned kind = rng_() % 24;
            if (kind == 0) {
                // A whole new text.
                text = ":: " + passage_names()[0] + "\n" + snippet() + "\n";
                changes.push_back(json{{"text", text}});
                continue;
            }
            std::size_t start = boundary(text);
            std::size_t end = start;
            std::string insert;
            if (kind < 7) {
                end = std::min(text.size(), start + rng_() % 24);
                while (end < text.size() && continuation(static_cast<unsigned char>(text[end]))) ++end;
            } else if (kind < 11) {
                // A letter typed into a passage's name: a rename.
                std::vector<std::size_t> headers;
                for (std::size_t at = 0; at + 3 < text.size(); at = text.find('\n', at) + 1) {
                    if (text.compare(at, 3, ":: ") == 0) headers.push_back(at + 3);
                    if (text.find('\n', at) == std::string::npos) break;
                }
                if (!headers.empty()) {
                    start = end = std::min(text.size(), headers[rng_() % headers.size()] + rng_() % 3);
                }
                while (start < text.size() && continuation(static_cast<unsigned char>(text[start]))) end = ++start;
                insert = std::string(1, static_cast<char>('A' + rng_() % 3));
            } else {
                insert = snippet();
            }
            changes.push_back(json{{"range", {{"start", position_of(text, start)}, {"end", position_of(text, end)}}},
                                   {"text", insert}});
            text.replace(start, end - start, insert);
        }
        notify("textDocument/didChange", json{{"textDocument", {{"uri", uri(name)}, {"version", ++editor.version}}},
                                              {"contentChanges", changes}});
        last_edited_ = name;
        ++edits_;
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
        spill(story_ / name, disk_[name]);
        notify("textDocument/didSave", json{{"textDocument", {{"uri", uri(name)}}}});
        notify("workspace/didChangeWatchedFiles", json{{"changes", {{{"uri", uri(name)}, {"type", created ? 1 : 2}}}}});
    }

    void change_on_disk(const Notify& notify) {
        std::vector<std::string> closed;
        for (const auto& [name, text] : disk_) {
            if (!open_.count(name) && writable(name)) closed.push_back(name);
        }
        if (closed.empty()) return;
        const std::string name = closed[rng_() % closed.size()];
        if (rng_() % 4 == 0) {
            std::filesystem::remove(story_ / name);
            disk_.erase(name);
            notify("workspace/didChangeWatchedFiles", json{{"changes", {{{"uri", uri(name)}, {"type", 3}}}}});
            return;
        }
        std::string& text = disk_[name];
        text.insert(boundary(text), snippet());
        spill(story_ / name, text);
        notify("workspace/didChangeWatchedFiles", json{{"changes", {{{"uri", uri(name)}, {"type", 2}}}}});
    }

    std::filesystem::path story_;
    std::vector<std::string> read_only_;
    std::mt19937 rng_;
    std::map<std::string, std::string> disk_;
    std::map<std::string, Editor> open_;
    std::string last_edited_;
    int edits_ = 0;
};

}  // namespace tolm_test
