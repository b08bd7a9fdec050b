/*
 * Models the updater's status as a variant of plain structs and describes each one to the JSON
 * writer through a `Contract` specialisation. Writing a status puts the tag key first, with the
 * `tag_value` of the struct held, followed by that struct's members in tuple order. A new state
 * therefore needs a struct, a place in the variant and a specialisation.
 */
#pragma once

// The updater's state, one of six, as `get_updater_status` answers it and the
// "updater-status-changed" event carries it.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "core/contract.hpp"

namespace qb::shell {

// As the first alternative of the variant, this is what a default-constructed `UpdaterStatus`
// holds.
struct UpdaterIdle {};
struct UpdaterChecking {};
struct UpdateAvailable {
  std::string version;
  // Written as null when absent; the key stays in the object.
  std::optional<std::string> notes;
};
struct UpdaterDownloading {
  std::string version;
  double progress = 0.0;  // per cent, 0 to 100
};
struct UpdateReadyToInstall {
  std::string version;
};
struct UpdaterError {
  // Complete text including the step that failed, such as "check failed: offline".
  std::string message;
};
using UpdaterStatus = std::variant<UpdaterIdle, UpdaterChecking, UpdateAvailable, UpdaterDownloading,
                                   UpdateReadyToInstall, UpdaterError>;

}  // namespace qb::shell

namespace qb {

template <>
struct Contract<shell::UpdaterStatus> {
  static constexpr std::string_view name = "UpdaterStatus";
  static constexpr std::string_view doc = "The updater's state, payload of \"updater-status-changed\".";
  static constexpr std::string_view event = "updater-status-changed";
  // The key that tells the states apart, so no state may use "status" as a member name.
  static constexpr std::string_view tag = "status";
};

template <>
struct Contract<shell::UpdaterIdle> {
  static constexpr std::string_view tag_value = "idle";
  // With no members the object is just its tag: {"status":"idle"}.
  static constexpr std::tuple<> members{};
};

template <>
struct Contract<shell::UpdaterChecking> {
  static constexpr std::string_view tag_value = "checking";
  static constexpr std::tuple<> members{};
};

template <>
struct Contract<shell::UpdateAvailable> {
  using S = shell::UpdateAvailable;
  static constexpr std::string_view tag_value = "update_available";
  // These strings are the JSON keys, separate from the C++ names: renaming a field leaves the
  // output alone, changing a string does not.
  static constexpr auto members =
      std::tuple{contract::member("version", &S::version), contract::member("notes", &S::notes)};
};

template <>
struct Contract<shell::UpdaterDownloading> {
  using S = shell::UpdaterDownloading;
  static constexpr std::string_view tag_value = "downloading";
  static constexpr auto members =
      std::tuple{contract::member("version", &S::version), contract::member("progress", &S::progress)};
};

template <>
struct Contract<shell::UpdateReadyToInstall> {
  static constexpr std::string_view tag_value = "ready_to_install";
  static constexpr auto members =
      std::tuple{contract::member("version", &shell::UpdateReadyToInstall::version)};
};

template <>
struct Contract<shell::UpdaterError> {
  static constexpr std::string_view tag_value = "error";
  static constexpr auto members = std::tuple{contract::member("message", &shell::UpdaterError::message)};
};

}  // namespace qb
