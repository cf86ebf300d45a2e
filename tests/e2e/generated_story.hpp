#pragma once
// A generated SugarCube story of many small rooms, big enough that what an
// editor sends while the server indexes it lands inside the run, and the
// wait for a point of that run.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.hpp"

namespace tolm_test {

// Writes `count` files `rooms/room<i>.tw` below `root`: room i sets and
// tests a variable of its own and links to the next, the last to room 0.
inline void write_rooms(const std::string& root, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        write_file(root + "/rooms/room" + n + ".tw",
                   ":: Room " + n + "\n<<set $r" + n + " to $visits + 1>><<if $r" + n + " gt 2>>Again.<</if>> [[Room " +
                       std::to_string((i + 1) % count) + "]]\n");
    }
}

// Waits until the run has parsed `share` of its files (0: it has announced
// them); the progress of a run that has ended is still there.
inline void wait_for_progress(LspTestClient& client, double share) {
    auto reached = client.wait_for(
        [share](const json& m) {
            if (m.value("method", "") != "tolm/indexProgress") return false;
            const double total = m["params"]["total_files"];
            const double parsed = m["params"]["parsed_files"];
            return parsed >= share * total;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(reached);
}

}  // namespace tolm_test
