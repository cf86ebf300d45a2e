#pragma once
// Times edits on the monotonic clock: a flush is due once `delay` has passed
// since the last recorded edit.
#include <chrono>
#include <optional>

namespace tolm_core::editing {

struct DebounceTimer {
    using Clock = std::chrono::steady_clock;

    Clock::duration delay;
    std::optional<Clock::time_point> last_edit;
    bool pending = false;

    explicit DebounceTimer(Clock::duration delay_, bool pending_ = false)
        : delay(delay_), pending(pending_) {}

    // Stamps the current time; `pending` is left as it is.
    void record_edit() { last_edit = Clock::now(); }

    // False unless pending; true when no edit was recorded or when at least
    // `delay` has elapsed since the last one.
    bool needs_flush() const { return needs_flush_at(Clock::now()); }
    bool needs_flush_at(Clock::time_point now) const;
};

}  // namespace tolm_core::editing
