#pragma once

// A failure whose kind matters to whoever answers the page: the kind travels as a code beside the
// text, decided where the failure happens, so no layer above has to read the kind back out of
// the words. Paths whose failures are all alike keep `Result<T>` and its text.

#include <ostream>
#include <string>
#include <utility>

#include "core/error_texts.hpp"
#include "core/result.hpp"

namespace qb {

enum class ErrorCode {
  // The stored sign-in could not be read (no keyring, no entry, a damaged entry).
  credentials_missing,
  // The service refused the sign-in or answered it in a way that is not a sign-in.
  auth_failed,
  // The user cancelled the run or a newer request superseded this one.
  cancelled,
  // The sync folder given is not the configured one.
  unauthorized_sync_dir,
  // Anything else: the network, the disk, the catalog, the service's answers.
  pipeline_error,
};

// A failure's kind as a code beside its text. Each layer whose callers act on kinds names its own
// codes; `kOther` is the code of a failure no caller acts on.
template <class CodeEnum, CodeEnum kOther>
struct CodedFailure {
  using Code = CodeEnum;
  CodeEnum code = kOther;
  // The text the user reads, in full.
  std::string message;

  friend bool operator==(const CodedFailure&, const CodedFailure&) = default;
  // For test diagnostics.
  friend std::ostream& operator<<(std::ostream& out, const CodedFailure& failure) {
    return out << failure.message;
  }
};

using Failure = CodedFailure<ErrorCode, ErrorCode::pipeline_error>;

template <class T>
using Outcome = Expected<T, Failure>;

inline std::unexpected<Failure> fail(Failure failure) { return std::unexpected(std::move(failure)); }

inline std::unexpected<Failure> fail(ErrorCode code, std::string message) {
  return std::unexpected(Failure{code, std::move(message)});
}

// A lower layer's failure text, of no kind the page acts on.
inline std::unexpected<Failure> pipeline_failure(std::string message) {
  return fail(ErrorCode::pipeline_error, std::move(message));
}

inline std::unexpected<Failure> cancelled() { return fail(ErrorCode::cancelled, kCancelled); }

inline std::unexpected<Failure> unauthorized_sync_dir() {
  return fail(ErrorCode::unauthorized_sync_dir, kUnauthorizedSyncDir);
}

}  // namespace qb
