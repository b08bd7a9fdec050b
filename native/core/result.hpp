#pragma once

#include <expected>
#include <string>
#include <utility>

namespace qb {

// std::expected that cannot be dropped: the standard type carries no [[nodiscard]], so a call whose
// failure nobody reads would compile silently. Everything else is the standard type's.
template <class T, class E>
class [[nodiscard]] Expected : public std::expected<T, E> {
  using Base = std::expected<T, E>;

 public:
  using Base::Base;
  Expected() = default;
  // Adopts a plain std::expected, such as the monadic operations return.
  Expected(Base base) : Base(std::move(base)) {}

  // Compares as the standard types do; without it the standard's comparison with any value would
  // take the other Expected for a value and recurse.
  template <class T2, class E2>
  friend bool operator==(const Expected& a, const Expected<T2, E2>& b) {
    return static_cast<const Base&>(a) == static_cast<const std::expected<T2, E2>&>(b);
  }
};

// Failures cross module borders as values carrying the user-facing error text.
template <class T>
using Result = Expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace qb
