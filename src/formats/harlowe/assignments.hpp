#pragma once
// The story variables that Harlowe's macros store into, read from their
// arguments as Harlowe evaluates them:
// - every "to" (or "=") of (set:) and every "into" of (put:) and (move:),
//   one per comma-separated argument: the single, typed ("num-type $a") or
//   property ("$a's key", "1st of $a") variable reference on the receiving
//   side; an augmented assignment ("$a += 1") in (set:) or (put:);
// - the source of (move:) when it is a variable reference, which Harlowe
//   deletes after copying it;
// - every variable of the array, datamap or pattern on the right of an
//   (unpack:) "into" (a lone variable there is an error: nothing is stored);
// - the variable bound by "bind" or "2bind" in the first argument of the
//   input macros: (input:), (force-input:), (input-box:), (force-input-box:),
//   (dropdown:), (checkbox:), (cycling-link:) and (seq-link:); (dialog:) and
//   (alert:) take "bind" only and refuse "2bind".
// (meter:) and (icon-counter:) only read what they are bound to. Macro names
// compare as Harlowe compares them: case aside, "-" and "_" ignored.
// Temporary variables ("_name") are not recorded.
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/span.hpp"

namespace tolm_formats::harlowe {

struct VariableTarget {
    // The "$" and the name, in body positions.
    tolm_core::ByteRange span;
    // The macro reads the variable before it stores into it: a property of
    // it is set, an augmented assignment or (set:)'s "it" reads it, a
    // "2bind" shows its value, (move:) takes its value.
    bool also_read = false;
    bool operator==(const VariableTarget&) const = default;
};

// The targets of every macro call of `body`, ordered by the start of their
// macro call and then by position. `body` has its literal text masked (see
// mask_literal_text); a macro call that is never closed stores nothing.
std::vector<VariableTarget> variable_targets(std::string_view body);

}  // namespace tolm_formats::harlowe
