#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qb {

// Sends a global event to the page. The web-view shell delivers it on the main thread; the
// headless tool prints it. Implementations are thread-safe.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // `payload_json` is complete JSON text.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

// A per-call channel the page opened for one command (progress of a run). Messages sent before
// the call is answered reach the page before the answer.
class EventChannel {
 public:
  virtual ~EventChannel() = default;
  // Fails with a text when the message cannot be delivered (the page has gone away).
  virtual Status send(std::string payload_json) = 0;
};

}  // namespace qb
