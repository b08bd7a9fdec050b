#pragma once

#include "core/contract.hpp"
#include "core/events.hpp"

namespace qb {

// A payload type that names the global event it is sent as, beside its description.
template <class T>
concept GlobalEventPayload = requires {
  { Contract<T>::event } -> std::convertible_to<std::string_view>;
};

// Sends `payload` to the page as the global event its type names.
template <GlobalEventPayload T>
void emit_global_event(EventEmitter& emitter, const T& payload) {
  emitter.emit(Contract<T>::event, write_result(payload));
}

}  // namespace qb
