/*
 * Carries an update from check through download to install, with one status announced to the page
 * at each change. The free functions do the slow work without holding a lock and call the state's
 * transitions before and after it. A check, a download and a dismiss each raise the generation,
 * and results that come back with an older number are dropped. The found update moves out of the
 * state while it is downloaded, returns with the installer, and both move out again for the
 * install.
 */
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
    // Copied so that the source runs without the lock: a slow one does not block set_source, and
    // one that calls back into it cannot deadlock.
    source = source_;
  }
  // Calling an empty std::function would throw, so a source not yet set becomes an ordinary
  // failure.
  if (!source) return fail("the updater is not set up");
  return source();
}

UpdaterStatus UpdaterState::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

// Callers release mutex_ first, so a listener that asks for status() during the event does not
// deadlock.
void UpdaterState::announce(const UpdaterStatus& status, EventEmitter* events) {
  if (!events) return;
  try {
    emit_global_event(*events, status);
  } catch (...) {
    // The page misses one change; the next one carries the whole status again.
  }
}

void UpdaterState::set_status(const UpdaterStatus& status, EventEmitter* events) {
  {
    std::lock_guard lock(mutex_);
    status_ = status;
  }
  announce(status, events);
}

std::optional<PendingUpdate> UpdaterState::take_pending() {
  std::lock_guard lock(mutex_);
  // The exchange empties the member; a plain move would leave an optional that still claims to
  // hold a value.
  return std::exchange(pending_, std::nullopt);
}

void UpdaterState::set_pending(std::optional<PendingUpdate> pending) {
  std::lock_guard lock(mutex_);
  pending_ = std::move(pending);
}

std::optional<TemporaryFile> UpdaterState::take_downloaded() {
  std::lock_guard lock(mutex_);
  std::optional<TemporaryFile> taken;
  if (downloaded_) taken.emplace(std::move(*downloaded_));
  // Moving the file out leaves the optional engaged, so it has to be emptied explicitly.
  downloaded_.reset();
  return taken;
}

void UpdaterState::set_downloaded(std::optional<TemporaryFile> installer) {
  std::lock_guard lock(mutex_);
  downloaded_.reset();
  if (installer) downloaded_.emplace(std::move(*installer));
}

std::optional<std::uint64_t> UpdaterState::begin_check(EventEmitter* events) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    // Refused before the generation is raised, so the running download stays current and can still
    // finish.
    if (std::holds_alternative<UpdaterDownloading>(status_)) return std::nullopt;
    status_ = UpdaterChecking{};
    // Retires whatever flow came before. If two checks overlap as generations 1 and 2, the first
    // one's offer(1, …) finds 2 here and is dropped.
    generation = ++generation_;
    dismissed_last_ = false;
  }
  announce(UpdaterChecking{}, events);
  return generation;
}

std::optional<UpdaterState::StartedDownload> UpdaterState::begin_download(EventEmitter* events) {
  StartedDownload started;
  UpdaterDownloading downloading;
  {
    std::lock_guard lock(mutex_);
    const auto* available = std::get_if<UpdateAvailable>(&status_);
    if (!available || !pending_) return std::nullopt;
    // `available` points into status_, so the version is copied out before status_ is overwritten
    // below.
    downloading = UpdaterDownloading{available->version, 0.0};
    started.pending = std::move(*std::exchange(pending_, std::nullopt));
    started.generation = ++generation_;
    dismissed_last_ = false;
    status_ = downloading;
  }
  announce(downloading, events);
  return started;
}

bool UpdaterState::set_status_of(std::uint64_t generation, const UpdaterStatus& status, EventEmitter* events,
                                 std::optional<std::size_t> only_while) {
  {
    std::lock_guard lock(mutex_);
    // The test and the write share one lock, so no dismiss can slip in between them.
    if (generation != generation_ || (only_while && status_.index() != *only_while)) return false;
    status_ = status;
  }
  announce(status, events);
  return true;
}

bool UpdaterState::offer(std::uint64_t generation, PendingUpdate pending, UpdateAvailable available,
                         EventEmitter* events) {
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return false;
    pending_ = std::move(pending);
    // An installer from an earlier download belongs to another find and must not be paired with
    // this one.
    downloaded_.reset();
    status_ = available;
  }
  announce(available, events);
  return true;
}

bool UpdaterState::finish_download(std::uint64_t generation, PendingUpdate pending, TemporaryFile installer,
                                   EventEmitter* events) {
  UpdateReadyToInstall ready;
  {
    std::lock_guard lock(mutex_);
    const auto* downloading = std::get_if<UpdaterDownloading>(&status_);
    if (generation != generation_ || !downloading) return false;
    // Built before status_ is assigned, because `downloading` points into it.
    ready = UpdateReadyToInstall{downloading->version};
    pending_ = std::move(pending);
    downloaded_.reset();
    downloaded_.emplace(std::move(installer));
    status_ = ready;
  }
  announce(ready, events);
  return true;
}

std::optional<std::pair<PendingUpdate, TemporaryFile>> UpdaterState::begin_install() {
  std::lock_guard lock(mutex_);
  // The status stays "ready to install" after a take, so it is the emptied members that turn a
  // second call away.
  if (!std::holds_alternative<UpdateReadyToInstall>(status_) || !pending_ || !downloaded_)
    return std::nullopt;
  auto taken = std::make_pair(std::move(*pending_), std::move(*downloaded_));
  pending_.reset();
  downloaded_.reset();
  return taken;
}

bool UpdaterState::set_status_after_dismiss_of(std::uint64_t generation, const UpdaterStatus& status,
                                               EventEmitter* events) {
  {
    std::lock_guard lock(mutex_);
    // A dismiss raises the generation by one: a download of generation 4 may still report at 5 if
    // a dismiss made it 5. A check begun after that makes it 6 and the report is dropped.
    // Requiring idle also stops a second report, since the first replaces that status.
    if (generation_ != generation + 1 || !dismissed_last_ || !std::holds_alternative<UpdaterIdle>(status_))
      return false;
    status_ = status;
  }
  announce(status, events);
  return true;
}

void UpdaterState::dismiss(EventEmitter* events) {
  {
    std::lock_guard lock(mutex_);
    pending_.reset();
    downloaded_.reset();
    // This is what cuts off a running check or download; nothing interrupts its work, but its
    // later steps no longer match.
    ++generation_;
    dismissed_last_ = true;
    status_ = UpdaterIdle{};
  }
  announce(UpdaterIdle{}, events);
}

void check_update(UpdaterState& state, EventEmitter* events) {
  const auto generation = state.begin_check(events);
  if (!generation) return;
  auto fail_check = [&](const std::string& message) {
    log::warn(kLogTarget, "updater: " + message);
    state.set_status_of(*generation, UpdaterError{message}, events);
  };
  auto updater = state.obtain_updater();
  if (!updater) return fail_check("updater not available: " + updater.error());
  auto found = (*updater)->check();
  if (!found) return fail_check("check failed: " + found.error());
  // Two layers: the result says whether the check worked, the optional inside whether it found
  // anything.
  if (!*found) {
    log::info(kLogTarget, [] { return "updater: no update available"; });
    state.set_status_of(*generation, UpdaterIdle{}, events);
    return;
  }
  const UpdateHandle& handle = **found;
  log::info(kLogTarget, [&] { return "updater: update available (v" + handle.version + ")"; });
  // Copies the version and notes while `handle` is still intact; the next statement moves from the
  // object it refers to.
  UpdateAvailable available{handle.version, handle.notes};
  state.offer(*generation, PendingUpdate{*updater, std::move(**found)}, std::move(available), events);
}

void download_update(UpdaterState& state, EventEmitter* events) {
  auto started = state.begin_download(events);
  if (!started) return;
  const std::uint64_t generation = started->generation;
  const std::string version = started->pending.handle.version;
  // A fixed index lets set_status_of test the state without knowing the type; the assertion below
  // stops the build if the variant is reordered.
  constexpr std::size_t kDownloading = 3;  // UpdaterDownloading's place in the status variant
  static_assert(std::is_same_v<std::variant_alternative_t<kDownloading, UpdaterStatus>, UpdaterDownloading>);

  std::uint64_t received = 0;
  auto installer = started->pending.component->download(
      started->pending.handle, [&](std::size_t chunk, std::optional<std::uint64_t> total) {
        received += chunk;
        double progress = 0.0;
        // With 250 of 1000 bytes received this gives 25. Without a length, or with a length of
        // zero, progress stays at 0, and a body longer than announced is held at 100.
        if (total && *total != 0) {
          progress = static_cast<double>(received) / static_cast<double>(*total) * 100.0;
          if (progress > 100.0) progress = 100.0;
        }
        // Nothing more is shown once the update was dismissed or replaced.
        state.set_status_of(generation, UpdaterDownloading{version, progress}, events, kDownloading);
      });
  if (!installer) {
    const auto& failure = installer.error();
    const std::string message = (failure.refused ? "install refused: " : "download failed: ") + failure.text;
    log::warn(kLogTarget, "updater: " + message);
    // Announced unless a newer flow (a check, another download) took over meanwhile; after a
    // mere dismiss the user still learns why the download ended.
    if (!state.set_status_of(generation, UpdaterError{message}, events)) {
      // Reached when the generation has moved on. It succeeds only if a dismiss was the one thing
      // that happened, so a newer check keeps its own status.
      state.set_status_after_dismiss_of(generation, UpdaterError{message}, events);
    }
    return;
  }
  // A download that lost its flow drops its installer here, and with it the file.
  if (!state.finish_download(generation, std::move(started->pending), std::move(*installer), events)) {
    log::info(kLogTarget, [] { return "updater: download completed but state was dismissed, discarding"; });
  }
}

void install_and_restart(UpdaterState& state, EventEmitter* events) {
  auto taken = state.begin_install();
  if (!taken) return;
  // These names refer into `taken`, which keeps the component alive through both the install and
  // the restart.
  auto& [pending, installer] = *taken;
  if (auto installed = pending.component->install(pending.handle, std::move(installer)); !installed) {
    return warn_and_fail(state, events, "install failed: " + installed.error());
  }
  log::info(kLogTarget, [] { return "updater: installed successfully, restarting"; });
  // Restart replaces this process when it works, so the code after it handles failure alone.
  if (auto restarted = pending.component->restart(); !restarted) {
    // The new version is in place and starts at the next launch: the message must not read as
    // if the update had failed.
    warn_and_fail(
        state, events,
        "update installed, restart the application to use it (restart failed: " + restarted.error() + ")");
  }
}

void dismiss_update(UpdaterState& state, EventEmitter* events) { state.dismiss(events); }

}  // namespace qb::shell::updater
