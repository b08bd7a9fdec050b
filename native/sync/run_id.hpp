#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qb::sync {

enum class RunKind { sync, refresh };

// "sync" or "refresh": the id's first piece, the `runs.kind` value and the log prefix.
std::string_view run_kind_text(RunKind kind);

// "{kind}-{unix ms}-{counter}", the counter shared by both kinds and advanced atomically, so two
// ids made in one millisecond still differ. The first id of a process ends in "-1".
std::string make_run_id(RunKind kind);
std::string format_run_id(RunKind kind, std::int64_t unix_ms, std::uint64_t counter);

}  // namespace qb::sync
