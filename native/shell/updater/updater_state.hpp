#pragma once

// The updater's state machine: one status that every change announces to the page as
// `updater-status-changed`, the update the last check found, and the verified installer.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/events.hpp"
#include "shell/updater/updater_component.hpp"
#include "shell/updater_status.hpp"

namespace qb::shell::updater {

// The found update together with the updater that found it, which downloads and installs it.
struct PendingUpdate {
  std::shared_ptr<UpdaterComponent> component;
  UpdateHandle handle;
};

// Each value has a lock of its own and no operation holds two at once.
class UpdaterState {
 public:
  // Set by the set-up hook once the packaged configuration is known; until then a check finds
  // no updater.
  void set_source(UpdaterSource source);
  Result<std::shared_ptr<UpdaterComponent>> obtain_updater() const;

  UpdaterStatus status() const;
  // Replaces the status, then announces it (after the lock is released). `events` may be null
  // before the shell runs; a failure to emit is ignored.
  void set_status(const UpdaterStatus& status, EventEmitter* events);

  std::optional<PendingUpdate> take_pending();
  void set_pending(std::optional<PendingUpdate> pending);
  std::optional<std::vector<std::byte>> take_downloaded();
  void set_downloaded(std::optional<std::vector<std::byte>> bytes);

 private:
  mutable std::mutex source_mutex_;
  UpdaterSource source_;
  mutable std::mutex status_mutex_;
  UpdaterStatus status_ = UpdaterIdle{};
  std::mutex pending_mutex_;
  std::optional<PendingUpdate> pending_;
  std::mutex downloaded_mutex_;
  std::optional<std::vector<std::byte>> downloaded_;
};

// The launch-time check and `check_for_update`. Never during a download.
void check_update(UpdaterState& state, EventEmitter* events);
// Only in "update_available": downloads with a status per chunk, then "ready_to_install".
void download_update(UpdaterState& state, EventEmitter* events);
// Only in "ready_to_install": installs and restarts; returns only when that failed or there was
// nothing to install.
void install_and_restart(UpdaterState& state, EventEmitter* events);
// Forgets the update in any state; a download in flight runs on and is then discarded.
void dismiss_update(UpdaterState& state, EventEmitter* events);

}  // namespace qb::shell::updater
