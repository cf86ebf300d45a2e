#pragma once
// The time a chosen message from the real server arrived, for the benchmarks
// that drive it over standard input and output.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "../tests/e2e/lsp_test_client.hpp"

namespace tolm_bench {

// Time-stamps the next message that the armed matcher accepts. Its
// `observer` goes into the client's options, so it must outlive the client.
class MessageStamp {
public:
    using Clock = std::chrono::steady_clock;
    using json = tolm_test::json;

    // Arms the stamp for the next message that `match` accepts.
    void watch(std::function<bool(const json&)> match) {
        std::lock_guard lock(mutex_);
        match_ = std::move(match);
        seen_ = false;
    }
    void watch_publication(const std::string& uri) {
        watch([uri](const json& m) {
            return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri;
        });
    }
    // Arms the stamp for the publication of `uri` or, when the edit just
    // sent left that list as the editor holds it and nothing goes out for
    // it, for the empty list published for `barrier`: a never-opened
    // document whose closing was sent right behind the edit, answered once
    // the server has finished with the edit.
    void watch_publication_or(const std::string& uri, const std::string& barrier) {
        watch([uri, barrier](const json& m) {
            if (m.value("method", "") != "textDocument/publishDiagnostics") return false;
            const auto& published = m["params"]["uri"];
            return published == uri || published == barrier;
        });
    }
    // The bytes of the diagnostics lists published so far (barriers left
    // out), as compact JSON.
    std::uint64_t published_bytes() {
        std::lock_guard lock(mutex_);
        return published_bytes_;
    }
    // Waits for the armed message; the time its last byte arrived.
    std::optional<Clock::time_point> seen(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (seen_) return at_;
            }
            if (Clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    std::function<void(const json&, Clock::time_point)> observer() {
        return [this](const json& m, Clock::time_point at) {
            std::lock_guard lock(mutex_);
            if (m.value("method", "") == "textDocument/publishDiagnostics" &&
                m["params"]["uri"].get<std::string>().rfind(kBarrierPrefix, 0) != 0) {
                published_bytes_ += m.dump().size();
            }
            if (!seen_ && match_ && match_(m)) {
                seen_ = true;
                at_ = at;
            }
        };
    }

    static constexpr const char* kBarrierPrefix = "untitled:barrier-";
    // A new barrier document's URI.
    std::string next_barrier() { return kBarrierPrefix + std::to_string(++barriers_); }

private:
    std::mutex mutex_;
    int barriers_ = 0;
    std::uint64_t published_bytes_ = 0;
    std::function<bool(const json&)> match_;
    bool seen_ = false;
    Clock::time_point at_;
};

}  // namespace tolm_bench
