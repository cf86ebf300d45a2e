#pragma once
// Random version-4 UUIDs, used as story identifiers (IFIDs).
#include <string>

namespace tolm_core::workspace {

// A random version-4 UUID in its hyphenated form (8-4-4-4-12 lower-case
// hexadecimal digits), drawn from std::random_device.
std::string uuid_v4();

}  // namespace tolm_core::workspace
