#pragma once
// Applies protocol text edits to a text the way an editor does: lines end at
// "\n", "\r\n" or a lone "\r", columns count UTF-16 code units, a position
// past the end of its line or of the text is clamped to that end, and the
// edits of one list all refer to the text before any of them.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace tolm_test {

// The byte offset of a protocol position in `text`.
inline std::size_t editor_offset(const std::string& text, std::size_t line, std::size_t character) {
    std::size_t pos = 0;
    for (std::size_t l = 0; l < line; ++l) {
        while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r') ++pos;
        if (pos == text.size()) return pos;
        pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
    }
    std::size_t units = 0;
    while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r' && units < character) {
        const auto c = static_cast<unsigned char>(text[pos]);
        const std::size_t bytes = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        units += bytes == 4 ? 2 : 1;
        pos += bytes;
    }
    return std::min(pos, text.size());
}

// `edits` is a list of {"range", "newText"}; null applies nothing.
inline std::string apply_text_edits(std::string text, const nlohmann::json& edits) {
    if (edits.is_null()) return text;
    struct Piece {
        std::size_t start, end;
        std::string replacement;
        std::size_t index;
    };
    std::vector<Piece> pieces;
    for (const auto& e : edits) {
        const auto& r = e.at("range");
        pieces.push_back({editor_offset(text, r["start"]["line"], r["start"]["character"]),
                          editor_offset(text, r["end"]["line"], r["end"]["character"]), e.at("newText"), pieces.size()});
    }
    // From the end backwards; inserts at one position keep their list order.
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        return a.start != b.start ? a.start > b.start : a.index > b.index;
    });
    for (const auto& p : pieces) text.replace(p.start, p.end - p.start, p.replacement);
    return text;
}

// A workspace edit in the `changes` form as the editor applies it when the
// author declines every edit that asks for confirmation: a `documentChanges`
// edit loses its annotated edits; a `changes` edit stays as it is.
inline nlohmann::json declined_annotations(const nlohmann::json& edit) {
    if (!edit.is_object() || !edit.contains("documentChanges")) return edit;
    nlohmann::json changes = nlohmann::json::object();
    for (const auto& change : edit["documentChanges"]) {
        nlohmann::json& list = changes[change["textDocument"]["uri"].get<std::string>()];
        list = nlohmann::json::array();
        for (const auto& e : change["edits"]) {
            if (!e.contains("annotationId")) list.push_back(nlohmann::json{{"range", e["range"]}, {"newText", e["newText"]}});
        }
    }
    return nlohmann::json{{"changes", std::move(changes)}};
}

// `text` with every `from` replaced by `to`, left to right.
inline std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace tolm_test
