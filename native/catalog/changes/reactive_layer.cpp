/*
 * Sends flush and shutdown messages through the layer's shared sender, ignoring whether they were
 * delivered.
 */
#include "catalog/changes/reactive_layer.hpp"

namespace qb::catalog {

void request_reactive_flush(const ReactiveLayer& layer) { layer.sender().send(ReactiveFlush{}); }

void request_reactive_shutdown(const ReactiveLayer& layer) { layer.sender().send(ReactiveShutdown{}); }

}  // namespace qb::catalog
