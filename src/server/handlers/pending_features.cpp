// Feature requests whose work is not there yet: each answers null, the
// protocol's empty answer, until its module takes it over.
#include "server/state.hpp"

namespace tolm_server::state {

json ServerState::hover(const json&) { return nullptr; }
json ServerState::document_symbol(const json&) { return nullptr; }
json ServerState::code_lens(const json&) { return nullptr; }
json ServerState::inlay_hint(const json&) { return nullptr; }
json ServerState::symbol(const json&) { return nullptr; }
json ServerState::signature_help(const json&) { return nullptr; }
json ServerState::code_action(const json&) { return nullptr; }
json ServerState::formatting(const json&) { return nullptr; }
json ServerState::range_formatting(const json&) { return nullptr; }
json ServerState::on_type_formatting(const json&) { return nullptr; }
json ServerState::linked_editing_range(const json&) { return nullptr; }
json ServerState::folding_range(const json&) { return nullptr; }
json ServerState::document_link(const json&) { return nullptr; }
json ServerState::selection_range(const json&) { return nullptr; }

}  // namespace tolm_server::state
