/*
 * Decides from a given time whether a flush is due, without reading the clock.
 */
#include "core/editing/debounce_timer.hpp"

namespace tolm_core::editing {

bool DebounceTimer::needs_flush_at(Clock::time_point now) const {
    if (!pending) return false;
    if (!last_edit) return true;
    return now - *last_edit >= delay;
}

}  // namespace tolm_core::editing
