#include "shell/updater/updater_state.hpp"

#include <string>

#include "core/global_event.hpp"
#include "core/log.hpp"

namespace qb::shell::updater {
namespace {

constexpr std::string_view kLogTarget = "qb::shell::updater";

void warn_and_fail(UpdaterState& state, EventEmitter* events, const std::string& message) {
  log::warn(kLogTarget, "updater: " + message);
  state.set_status(UpdaterError{message}, events);
}

}  // namespace

void UpdaterState::set_source(UpdaterSource source) {
  std::lock_guard lock(source_mutex_);
  source_ = std::move(source);
}

Result<std::shared_ptr<UpdaterComponent>> UpdaterState::obtain_updater() const {
  UpdaterSource source;
  {
    std::lock_guard lock(source_mutex_);
    source = source_;
  }
  if (!source) return fail("the updater is not set up");
  return source();
}

UpdaterStatus UpdaterState::status() const {
  std::lock_guard lock(status_mutex_);
  return status_;
}

void UpdaterState::set_status(const UpdaterStatus& status, EventEmitter* events) {
  {
    std::lock_guard lock(status_mutex_);
    status_ = status;
  }
  if (!events) return;
  try {
    emit_global_event(*events, status);
  } catch (...) {
    // The page misses one change; the next one carries the whole status again.
  }
}

std::optional<PendingUpdate> UpdaterState::take_pending() {
  std::lock_guard lock(pending_mutex_);
  return std::exchange(pending_, std::nullopt);
}

void UpdaterState::set_pending(std::optional<PendingUpdate> pending) {
  std::lock_guard lock(pending_mutex_);
  pending_ = std::move(pending);
}

std::optional<std::vector<std::byte>> UpdaterState::take_downloaded() {
  std::lock_guard lock(downloaded_mutex_);
  return std::exchange(downloaded_, std::nullopt);
}

void UpdaterState::set_downloaded(std::optional<std::vector<std::byte>> bytes) {
  std::lock_guard lock(downloaded_mutex_);
  downloaded_ = std::move(bytes);
}

void check_update(UpdaterState& state, EventEmitter* events) {
  if (std::holds_alternative<UpdaterDownloading>(state.status())) return;
  state.set_status(UpdaterChecking{}, events);
  auto updater = state.obtain_updater();
  if (!updater) return warn_and_fail(state, events, "updater not available: " + updater.error());
  auto found = (*updater)->check();
  if (!found) return warn_and_fail(state, events, "check failed: " + found.error());
  if (!*found) {
    log::info(kLogTarget, [] { return "updater: no update available"; });
    state.set_status(UpdaterIdle{}, events);
    return;
  }
  const UpdateHandle& handle = **found;
  log::info(kLogTarget, [&] { return "updater: update available (v" + handle.version + ")"; });
  UpdateAvailable available{handle.version, handle.notes};
  state.set_pending(PendingUpdate{*updater, std::move(**found)});
  state.set_downloaded(std::nullopt);
  state.set_status(std::move(available), events);
}

void download_update(UpdaterState& state, EventEmitter* events) {
  const auto status = state.status();
  const auto* available = std::get_if<UpdateAvailable>(&status);
  if (!available) return;
  auto pending = state.take_pending();
  if (!pending) return;
  const std::string version = available->version;
  state.set_status(UpdaterDownloading{version, 0.0}, events);

  std::uint64_t received = 0;
  auto bytes = pending->component->download(
      pending->handle, [&](std::size_t chunk, std::optional<std::uint64_t> total) {
        received += chunk;
        double progress = 0.0;
        if (total && *total != 0) {
          progress = static_cast<double>(received) / static_cast<double>(*total) * 100.0;
          if (progress > 100.0) progress = 100.0;
        }
        // Nothing more is shown once the update was dismissed or replaced.
        if (std::holds_alternative<UpdaterDownloading>(state.status())) {
          state.set_status(UpdaterDownloading{version, progress}, events);
        }
      });
  if (!bytes) {
    const auto& failure = bytes.error();
    return warn_and_fail(state, events,
                         (failure.refused ? "install refused: " : "download failed: ") + failure.text);
  }
  if (!std::holds_alternative<UpdaterDownloading>(state.status())) {
    log::info(kLogTarget, [] { return "updater: download completed but state was dismissed, discarding"; });
    return;
  }
  state.set_downloaded(std::move(*bytes));
  state.set_pending(std::move(pending));
  state.set_status(UpdateReadyToInstall{version}, events);
}

void install_and_restart(UpdaterState& state, EventEmitter* events) {
  if (!std::holds_alternative<UpdateReadyToInstall>(state.status())) return;
  auto pending = state.take_pending();
  if (!pending) return;
  auto bytes = state.take_downloaded();
  if (!bytes) return;
  if (auto installed = pending->component->install(pending->handle, *bytes); !installed) {
    return warn_and_fail(state, events, "install failed: " + installed.error());
  }
  log::info(kLogTarget, [] { return "updater: installed successfully, restarting"; });
  if (auto restarted = pending->component->restart(); !restarted) {
    // The new version is in place and starts at the next launch: the message must not read as
    // if the update had failed.
    warn_and_fail(
        state, events,
        "update installed, restart the application to use it (restart failed: " + restarted.error() + ")");
  }
}

void dismiss_update(UpdaterState& state, EventEmitter* events) {
  state.set_pending(std::nullopt);
  state.set_downloaded(std::nullopt);
  state.set_status(UpdaterIdle{}, events);
}

}  // namespace qb::shell::updater
