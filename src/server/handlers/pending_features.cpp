// Feature requests whose work is not there yet: each answers null, the
// protocol's empty answer, until its module takes it over.
#include "server/state.hpp"

namespace tolm_server::state {

json ServerState::hover(const json&) { return nullptr; }

}  // namespace tolm_server::state
