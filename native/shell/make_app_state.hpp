#pragma once

#include <memory>

#include "catalog/changes/change_channel.hpp"
#include "core/events.hpp"
#include "core/runtime.hpp"
#include "shell/app_state.hpp"

namespace qb::shell {

// The application's shared state, complete, as the running application and qbctl both build it:
// the managed state in its order (PreviewExtractionState, RunRegistry, the EmbeddingService over
// the models folder, the ReactiveLayer sending on `changes`, the UpdaterState), the sync-folder
// check and the configured folder from the configuration file, the Secret Service credentials
// entry and GIO's file opener. Global events go to `events` (not null). What only a window has
// (its main thread, drag-out) starts as the window-less stand-ins of shell/windowless.hpp; the
// desktop shell puts its own in their place once its window exists, with the updater's source.
//
// The state refers to `runtime` without owning it: a task that is the last to hold the state
// must never be the one to end the pool it runs on. The caller ends the runtime after the
// dispatcher, which waits for every task.
std::shared_ptr<AppState> make_app_state(Runtime& runtime, catalog::ChangeSender changes,
                                         std::shared_ptr<EventEmitter> events);

}  // namespace qb::shell
