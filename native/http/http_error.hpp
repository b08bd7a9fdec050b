#pragma once

// Why a request failed: a code beside the text, decided by the client where the failure happens,
// so a caller that answers a deadline or a cancel differently acts on the code and never reads it
// back out of the words. The text is the one a user reads when the caller passes it on.

#include <string>
#include <utility>

#include "core/failure.hpp"
#include "core/result.hpp"

namespace qb::http {

enum class ErrorCode {
  // The request's token was cancelled before the exchange ended. A request whose token was
  // cancelled fails with this code whatever else went wrong at the same time.
  cancelled,
  // The exchange ran past the request's deadline.
  deadline,
  // A plain http address (or a redirect to one) from a client that speaks https only.
  https_only,
  // An answer read whole is larger than its reader's cap.
  too_large,
  // Anything else: the connection, TLS, a stall, a body cut short, a request the client refused.
  transport,
};

using Error = CodedFailure<ErrorCode, ErrorCode::transport>;

template <class T>
using Result = Expected<T, Error>;

using Status = Result<void>;

inline std::unexpected<Error> fail(ErrorCode code, std::string message) {
  return std::unexpected(Error{code, std::move(message)});
}

}  // namespace qb::http
