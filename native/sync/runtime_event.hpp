/*
 * Defines the progress events of a run as plain structs, joins them in one variant, and describes
 * their JSON form through Contract specialisations kept apart from the data. The variant's
 * contract names the tag member "kind"; each alternative's contract supplies the value for that
 * tag and pairs JSON names with pointers to its fields. Enum fields are written through the text
 * tables of their own contracts. A change to an event therefore usually touches three places: the
 * struct, its contract, and, for a new kind, the variant's list.
 */
#pragma once

// A progress report of a run, sent over the run's channel as compact JSON: "kind" first, then
// the kind's members in declared order.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "core/contract.hpp"

namespace qb::sync {

// These names do not reach the JSON by themselves: the texts sit in the Contract specialisation
// below, so a new enumerator needs an entry there too.
enum class PipelinePhase { authenticating, checking_index, downloading, scanning };
enum class LoginPhase { reading_credentials, logging_in };
// With a single state, an index status event varies only in its detail text.
enum class IndexWriteStatus { written };

struct RunStartedEvent {
  std::string run_id;
};
struct PhaseChangedEvent {
  PipelinePhase phase = PipelinePhase::authenticating;
};
// Both counters have the same type and events are built by position, as in ScanProgressEvent{3,
// 10} for current 3 of total 10, so swapping the fields would still compile and silently exchange
// the numbers.
struct ScanProgressEvent {
  std::int64_t current = 0;
  std::int64_t total = 0;
};
struct IndexStatusEvent {
  IndexWriteStatus status = IndexWriteStatus::written;
  std::string detail;
};
struct SyncProgressEvent {
  std::int64_t completed = 0;
  std::int64_t failed = 0;
  std::int64_t total = 0;
};
// Starts with the same three counts as SyncProgressEvent and adds the duration in milliseconds.
// {4, 1, 5, 1234} reads as 4 completed, 1 failed, 5 in total, 1234 ms.
struct DownloadSummaryEvent {
  std::int64_t completed = 0;
  std::int64_t failed = 0;
  std::int64_t total = 0;
  std::int64_t duration_ms = 0;
};
// The failures come first here, whereas DownloadSummaryEvent begins with the completed count;
// values copied by position from one to the other would land in the wrong fields.
struct SyncCompleteEvent {
  std::int64_t failed_count = 0;
  std::int64_t total_downloaded = 0;
  std::int64_t duration_ms = 0;
};
struct LoginStatusEvent {
  LoginPhase status = LoginPhase::reading_credentials;
};
// The counts are signed 64-bit, so a negative count can be carried and is written as it stands.
struct IndexStaleEvent {
  std::int64_t local_count = 0;
  std::int64_t remote_count = 0;
};
struct DownloadProgressEvent {
  std::string file_name;
  std::int64_t bytes_downloaded = 0;
  // None when the server announced no length (written as null); 0 for an empty file.
  std::optional<std::int64_t> total_bytes;
};
using RuntimeEvent = std::variant<RunStartedEvent, PhaseChangedEvent, ScanProgressEvent, IndexStatusEvent,
                                  SyncProgressEvent, DownloadSummaryEvent, SyncCompleteEvent,
                                  LoginStatusEvent, IndexStaleEvent, DownloadProgressEvent>;

}  // namespace qb::sync

namespace qb {

// Spelled in snake_case, unlike the login phases: checking_index is sent as "checking_index". The
// receiver sees these texts, so they must stay the same even if an enumerator is renamed.
template <>
struct Contract<sync::PipelinePhase> {
  static constexpr std::string_view name = "PipelinePhase";
  static constexpr std::string_view doc = "Phase of a run.";
  static constexpr std::array values{contract::value("authenticating", sync::PipelinePhase::authenticating),
                                     contract::value("checking_index", sync::PipelinePhase::checking_index),
                                     contract::value("downloading", sync::PipelinePhase::downloading),
                                     contract::value("scanning", sync::PipelinePhase::scanning)};
};

// Here the texts are camelCase and differ from the enumerators: logging_in is sent as "loggingIn".
// Deriving one from the other would change the JSON.
template <>
struct Contract<sync::LoginPhase> {
  static constexpr std::string_view name = "LoginPhase";
  static constexpr std::string_view doc = "Step of the sign-in.";
  static constexpr std::array values{
      contract::value("readingCredentials", sync::LoginPhase::reading_credentials),
      contract::value("loggingIn", sync::LoginPhase::logging_in)};
};

template <>
struct Contract<sync::IndexWriteStatus> {
  static constexpr std::string_view name = "IndexWriteStatus";
  static constexpr std::string_view doc = "State of the library index write.";
  static constexpr std::array values{contract::value("written", sync::IndexWriteStatus::written)};
};

// Only the tag's name is set here; its value comes from the alternative the variant currently
// holds. A default-constructed RuntimeEvent holds the first alternative, a runStarted with an
// empty run id.
template <>
struct Contract<sync::RuntimeEvent> {
  static constexpr std::string_view name = "RuntimeEvent";
  static constexpr std::string_view doc = "A progress report of a run, sent over the run's channel.";
  static constexpr std::string_view tag = "kind";
};

// The event contracts give a tag_value and members but no name or doc of their own. The tag_value
// must differ between alternatives, since "kind" is what tells a reader which members follow.
template <>
struct Contract<sync::RunStartedEvent> {
  static constexpr std::string_view tag_value = "runStarted";
  static constexpr auto members = std::tuple{contract::member("runId", &sync::RunStartedEvent::run_id)};
};

template <>
struct Contract<sync::PhaseChangedEvent> {
  static constexpr std::string_view tag_value = "phaseChanged";
  static constexpr auto members = std::tuple{contract::member("phase", &sync::PhaseChangedEvent::phase)};
};

// The order inside the tuple is the order of the members in the JSON, so it is kept equal to the
// struct's field order.
template <>
struct Contract<sync::ScanProgressEvent> {
  using S = sync::ScanProgressEvent;
  static constexpr std::string_view tag_value = "scanProgress";
  static constexpr auto members =
      std::tuple{contract::member("current", &S::current), contract::member("total", &S::total)};
};

// "status" also appears in loginStatus with other possible texts, so a reader has to look at
// "kind" before interpreting it.
template <>
struct Contract<sync::IndexStatusEvent> {
  using S = sync::IndexStatusEvent;
  static constexpr std::string_view tag_value = "indexStatus";
  static constexpr auto members =
      std::tuple{contract::member("status", &S::status), contract::member("detail", &S::detail)};
};

template <>
struct Contract<sync::SyncProgressEvent> {
  using S = sync::SyncProgressEvent;
  static constexpr std::string_view tag_value = "syncProgress";
  static constexpr auto members =
      std::tuple{contract::member("completed", &S::completed), contract::member("failed", &S::failed),
                 contract::member("total", &S::total)};
};

template <>
struct Contract<sync::DownloadSummaryEvent> {
  using S = sync::DownloadSummaryEvent;
  static constexpr std::string_view tag_value = "downloadSummary";
  // The JSON name is given separately from the field, which is how duration_ms becomes
  // "durationMs" while the C++ side keeps its own style.
  static constexpr auto members =
      std::tuple{contract::member("completed", &S::completed), contract::member("failed", &S::failed),
                 contract::member("total", &S::total), contract::member("durationMs", &S::duration_ms)};
};

template <>
struct Contract<sync::SyncCompleteEvent> {
  using S = sync::SyncCompleteEvent;
  static constexpr std::string_view tag_value = "syncComplete";
  static constexpr auto members = std::tuple{contract::member("failedCount", &S::failed_count),
                                             contract::member("totalDownloaded", &S::total_downloaded),
                                             contract::member("durationMs", &S::duration_ms)};
};

template <>
struct Contract<sync::LoginStatusEvent> {
  static constexpr std::string_view tag_value = "loginStatus";
  static constexpr auto members = std::tuple{contract::member("status", &sync::LoginStatusEvent::status)};
};

template <>
struct Contract<sync::IndexStaleEvent> {
  using S = sync::IndexStaleEvent;
  static constexpr std::string_view tag_value = "indexStale";
  static constexpr auto members = std::tuple{contract::member("localCount", &S::local_count),
                                             contract::member("remoteCount", &S::remote_count)};
};

// total_bytes is optional, yet its member is still written when it holds nothing: the JSON then
// has "totalBytes":null and not a shorter object.
template <>
struct Contract<sync::DownloadProgressEvent> {
  using S = sync::DownloadProgressEvent;
  static constexpr std::string_view tag_value = "downloadProgress";
  static constexpr auto members = std::tuple{contract::member("fileName", &S::file_name),
                                             contract::member("bytesDownloaded", &S::bytes_downloaded),
                                             contract::member("totalBytes", &S::total_bytes)};
};

}  // namespace qb
