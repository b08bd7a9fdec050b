#pragma once

// The updater's state machine: one status that every change announces to the page as
// `updater-status-changed`, the update the last check found, and the verified installer, which
// lies in a file of its own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/events.hpp"
#include "core/temporary_file.hpp"
#include "shell/updater/updater_component.hpp"
#include "shell/updater_status.hpp"

namespace qb::shell::updater {

// The found update together with the updater that found it, which downloads and installs it.
struct PendingUpdate {
  std::shared_ptr<UpdaterComponent> component;
  UpdateHandle handle;
};

// The status, the found update, the verified installer and the generation of the update flow
// are one value under one lock: every transition reads and changes them together, so a download
// that finishes after a dismiss, a new check or a newer download can never pair its bytes with
// another update's status. Dropping the installer removes its file. (Where updaters come from is
// configuration and has a lock of its own.)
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
  std::optional<TemporaryFile> take_downloaded();
  void set_downloaded(std::optional<TemporaryFile> installer);

  // The transitions of the update flow. Each one that starts a flow (a check, a download, a
  // dismiss) begins a new generation; the later steps of a flow apply only while its generation
  // is the current one. Announcements happen after the lock is released.

  // Into "checking" unless a download runs; the new generation, or none.
  std::optional<std::uint64_t> begin_check(EventEmitter* events);
  // "update_available" with the update check `generation` found (the installer of an earlier
  // download dropped), only while that check's flow is current.
  bool offer(std::uint64_t generation, PendingUpdate pending, UpdateAvailable available,
             EventEmitter* events);
  // Takes the found update out of "update_available" into "downloading" at 0 %.
  struct StartedDownload {
    PendingUpdate pending;
    std::uint64_t generation = 0;
  };
  std::optional<StartedDownload> begin_download(EventEmitter* events);
  // A status of flow `generation`; dropped when another flow began since. `only_while` names the
  // state the flow must still be in (by index of the status variant), if any.
  bool set_status_of(std::uint64_t generation, const UpdaterStatus& status, EventEmitter* events,
                     std::optional<std::size_t> only_while = std::nullopt);
  // "ready_to_install" with the download's installer and update, only while that download's flow
  // is current and still downloading.
  bool finish_download(std::uint64_t generation, PendingUpdate pending, TemporaryFile installer,
                       EventEmitter* events);
  // Takes the update and its installer out of "ready_to_install".
  std::optional<std::pair<PendingUpdate, TemporaryFile>> begin_install();
  // A status of flow `generation` after it was dismissed and nothing began since: a download that
  // fails after a dismiss still says why.
  bool set_status_after_dismiss_of(std::uint64_t generation, const UpdaterStatus& status,
                                   EventEmitter* events);
  // Back to "idle" with nothing kept, in any state.
  void dismiss(EventEmitter* events);

 private:
  void announce(const UpdaterStatus& status, EventEmitter* events);

  mutable std::mutex source_mutex_;
  UpdaterSource source_;
  mutable std::mutex mutex_;
  UpdaterStatus status_ = UpdaterIdle{};
  std::optional<PendingUpdate> pending_;
  std::optional<TemporaryFile> downloaded_;
  std::uint64_t generation_ = 0;
  bool dismissed_last_ = false;  // the current generation began with a dismiss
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
