#pragma once

// Where a sync stands, as its report stores it.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace qb::sync {

// A sync that fails keeps its last "running" report: the page reads that as a sync that stopped
// before its end, whatever stopped it.
enum class SyncStatus { running, completed, cancelled };

namespace sync_status_detail {
inline constexpr std::array<std::pair<SyncStatus, std::string_view>, 3> kTexts{{
    {SyncStatus::running, "running"},
    {SyncStatus::completed, "completed"},
    {SyncStatus::cancelled, "cancelled"},
}};
}  // namespace sync_status_detail

// The text stored for a status, which `read_last_sync` and the page read back.
constexpr std::string_view sync_status_text(SyncStatus status) {
  for (const auto& [known, text] : sync_status_detail::kTexts) {
    if (known == status) return text;
  }
  return "running";
}

// The status a stored text names; none for any other text.
constexpr std::optional<SyncStatus> sync_status_of(std::string_view text) {
  for (const auto& [status, known] : sync_status_detail::kTexts) {
    if (known == text) return status;
  }
  return std::nullopt;
}

}  // namespace qb::sync
