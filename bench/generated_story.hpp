#pragma once
// The shape of the shared performance workload: passages of prose with three
// links (a few broken), <<set>>, <<if>>/<<else>>, variable reads, widget calls
// and <<link>> blocks; file 0 also holds StoryData, StoryInit, a widget and a
// script passage. Deterministic for a given random engine state.
#include <random>
#include <string>

namespace tolm_bench {

// File `file` of a story of `total` passages named "Room 0" to "Room total-1",
// `per_file` passages to a file.
inline std::string generated_story_file(int file, int per_file, int total, std::mt19937& rng) {
    static const char* const kWords[] = {"the", "a",     "lantern", "corridor", "whispers", "door", "silver", "old",
                                         "map", "river", "hollow",  "night",    "stair",    "key",  "ember",  "glass"};
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto room = [](int i) { return "Room " + std::to_string(i); };
    std::string out;
    if (file == 0) {
        out +=
            ":: StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":\"SugarCube\","
            "\"format-version\":\"2.37.3\",\"start\":\"Room 0\"}\n\n";
        out +=
            ":: StoryInit\n<<set $gold to 0>>\n<<set $inv to {lamp: true, keys: [1, 2]}>>\n<<set $visited to []>>\n\n";
        out += ":: Widgets [widget]\n<<widget \"shout\">><<print _args[0].toUpperCase()>><</widget>>\n\n";
        out += ":: Story JavaScript [script]\nwindow.helper = function (x) { return x * 2; };\nsetup.max = 10;\n\n";
    }
    for (int p = 0; p < per_file; ++p) {
        const int i = file * per_file + p;
        out += ":: " + room(i) + " [room]\n";
        for (int w = 0; w < 40; ++w) out += std::string(w ? " " : "") + kWords[pick(16)];
        for (int l = 0; l < 3; ++l) {
            const int j = pick(total);
            out += "\n[[Go to " + std::to_string(j) + "->" + room(j) + "]]";
        }
        if (pick(20) == 0) out += "\n[[Missing " + std::to_string(i) + "]]";
        out += "\n<<set $gold += " + std::to_string(1 + pick(8)) + ">>";
        out += "\n<<if $gold gt 10>>You are rich.<<else>>Keep looking.<</if>>";
        out += "\nYou have $gold coins and <<print $inv.keys.length>> keys.";
        if (pick(5) == 0) out += "\n<<shout \"room " + std::to_string(i) + "\">>";
        if (pick(10) == 0) {
            out += "\n<<link \"Back\" \"" + room(pick(total)) + "\">><<set $visited.push(" + std::to_string(i) +
                   ")>><</link>>";
        }
        out += "\n\n";
    }
    return out;
}

}  // namespace tolm_bench
