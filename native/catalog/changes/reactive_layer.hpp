#pragma once

#include "catalog/changes/change_channel.hpp"

namespace qb::catalog {

// Shared by every command handler: the sending end of the change channel, which writing catalog
// connections copy for their commit callback and through which flush and shutdown requests go.
class ReactiveLayer {
 public:
  explicit ReactiveLayer(ChangeSender sender) : sender_(std::move(sender)) {}

  const ChangeSender& sender() const { return sender_; }

 private:
  ChangeSender sender_;
};

// Asks the change forwarder to announce what it gathered at once. Never waits; a forwarder that
// has ended is ignored.
void request_reactive_flush(const ReactiveLayer& layer);

// Asks the change forwarder to announce what is pending and end. Never waits.
void request_reactive_shutdown(const ReactiveLayer& layer);

}  // namespace qb::catalog
