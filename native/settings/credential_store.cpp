/*
 * Turns a store error into the sentence shown to the user, adding the system's detail for the
 * kinds that carry one.
 */
#include "settings/credential_store.hpp"

namespace qb::settings {

std::string StoreError::text() const {
  switch (kind) {
    case Kind::no_entry:
      return "No matching entry found in secure storage";
    case Kind::failure:
      return "Platform secure storage failure: " + detail;
    case Kind::unreachable:
      return "Couldn't access platform secure storage: " + detail;
    case Kind::not_utf8:
      return "Data is not UTF-8 encoded";
    case Kind::unavailable:
      return "credential store unavailable: " + detail;
  }
  // Reached only if `kind` holds a value outside the enumerators.
  return detail;
}

}  // namespace qb::settings
