/*
 * Extracts one archive entry on a blocking task while the calling thread waits for the outcome.
 * Both entry points check the archive path, then the entry name, and only then start the task,
 * which reports through a mutex-guarded handoff shared with the waiter. A preview can stop waiting
 * when its token is cancelled and answers with the path worked out beforehand; a drag waits to the
 * end and answers with the canonical path of the extracted file.
 */
#include "archives/archive_extraction.hpp"

#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "archives/entry_path.hpp"
#include "archives/extract_zip_entry.hpp"
#include "archives/extraction_cache.hpp"

namespace qb::archives {
namespace {

using Extraction = Result<std::filesystem::path>;

// The archive must exist and lie inside the sync folder: the page names archives of the
// library, never other files on the machine.
Status check_archive(const std::filesystem::path& sync_folder, const std::string& archive_path) {
  struct stat info {};
  // An embedded NUL is refused first, because c_str() would end there and stat would check a
  // different, shorter path.
  if (archive_path.find('\0') != std::string::npos || ::stat(archive_path.c_str(), &info) != 0) {
    return fail("archive_not_found");
  }
  char* resolved = ::realpath(archive_path.c_str(), nullptr);
  if (!resolved) return fail("archive_not_found");
  const std::string real(resolved);
  std::free(resolved);
  const std::string base = sync_folder.string();
  // The comparison is textual, so sync_folder must already be in resolved form. With base "/lib",
  // "/library/a.zip" matches the prefix but has 'r' at index 4 and is refused; the size test keeps
  // that index in range.
  const bool inside = real.size() > base.size() && real.compare(0, base.size(), base) == 0 &&
                      (base.back() == '/' || real[base.size()] == '/');
  if (!inside) return fail("unauthorized_path");
  return {};
}

// What the blocking task hands back to the waiting command.
struct Handoff {
  // Guards both the result and the cancelled flag.
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Extraction> result;
  bool cancelled = false;
};

void spawn_extraction(Runtime& runtime, const std::shared_ptr<Handoff>& handoff,
                      std::filesystem::path archive, std::string entry, std::filesystem::path sync_folder,
                      CacheDestination destination) {
  runtime.spawn_blocking([handoff, archive = std::move(archive), entry = std::move(entry),
                          sync_folder = std::move(sync_folder), destination = std::move(destination)] {
    Extraction result = fail("spawn_blocking: the extraction task ended without an answer");
    // Exceptions become error results, so the waiter is still woken with an answer.
    try {
      result = extract_zip_entry(archive, entry, sync_folder, destination);
    } catch (const std::exception& e) {
      result = fail(std::string("spawn_blocking: ") + e.what());
    } catch (...) {
      result = fail("spawn_blocking: unknown failure");
    }
    std::lock_guard lock(handoff->mutex);
    handoff->result = std::move(result);
    handoff->changed.notify_all();
  });
}

}  // namespace

Outcome<std::string> extract_for_preview(PreviewExtractionState& state, Runtime& runtime,
                                         const std::string& sync_dir,
                                         const std::filesystem::path& sync_folder,
                                         const ExtractRequest& request) {
  // Taken before the checks, so even a request they refuse has superseded the earlier one.
  const CancellationToken token = state.supersede();
  if (auto archive = check_archive(sync_folder, request.archive_path); !archive) {
    return pipeline_failure(archive.error());
  }
  auto lookup = entry_lookup_name(request.entry_path);
  if (!lookup) return pipeline_failure(lookup.error());
  auto destination = cache_destination(request, *lookup);
  // Must be computed before destination is moved into the task.
  const std::string answer = destination.under(sync_dir).string();

  // Shared ownership lets a cancelled preview return while its task is still running and has yet
  // to store a result.
  auto handoff = std::make_shared<Handoff>();
  // Registered before the lock below is taken: if stop was already requested, the callback runs
  // right here and locks the same mutex. On return the lock is released first, so this destructor
  // can wait for a running callback without deadlock.
  std::stop_callback on_cancel(token, [handoff] {
    std::lock_guard lock(handoff->mutex);
    handoff->cancelled = true;
    handoff->changed.notify_all();
  });
  spawn_extraction(runtime, handoff, request.archive_path, request.entry_path, sync_folder,
                   std::move(destination));

  std::unique_lock lock(handoff->mutex);
  handoff->changed.wait(lock, [&] { return handoff->result.has_value() || handoff->cancelled; });
  // A newer preview has taken over: its answer is the one the page waits for, so this one says
  // it was cancelled even when its file came ready at the same moment.
  if (handoff->cancelled) return cancelled();
  if (!*handoff->result) return pipeline_failure(handoff->result->error());
  return answer;
}

Result<std::string> extract_for_drag(Runtime& runtime, const std::filesystem::path& sync_folder,
                                     const ExtractRequest& request) {
  if (auto archive = check_archive(sync_folder, request.archive_path); !archive) return fail(archive.error());
  auto lookup = entry_lookup_name(request.entry_path);
  if (!lookup) return fail(lookup.error());
  auto handoff = std::make_shared<Handoff>();
  spawn_extraction(runtime, handoff, request.archive_path, request.entry_path, sync_folder,
                   cache_destination(request, *lookup));
  std::unique_lock lock(handoff->mutex);
  handoff->changed.wait(lock, [&] { return handoff->result.has_value(); });
  if (!*handoff->result) return fail(handoff->result->error());

  std::error_code error;
  auto canonical = std::filesystem::canonical(**handoff->result, error);
  if (error) return fail("canonicalize: " + error.message());
  return canonical.string();
}

}  // namespace qb::archives
