// Feature requests whose work is not there yet: each answers null, the
// protocol's empty answer, until its module takes it over.
#include "server/state.hpp"

namespace tolm_server::state {

json ServerState::goto_definition(const json&) { return nullptr; }
json ServerState::goto_declaration(const json&) { return nullptr; }
json ServerState::goto_implementation(const json&) { return nullptr; }
json ServerState::goto_type_definition(const json&) { return nullptr; }
json ServerState::references(const json&) { return nullptr; }
json ServerState::document_highlight(const json&) { return nullptr; }
json ServerState::prepare_rename(const json&) { return nullptr; }
json ServerState::rename(const json&) { return nullptr; }
json ServerState::prepare_call_hierarchy(const json&) { return nullptr; }
json ServerState::incoming_calls(const json&) { return nullptr; }
json ServerState::outgoing_calls(const json&) { return nullptr; }

}  // namespace tolm_server::state
