#pragma once

#include <string>
#include <string_view>

namespace qb::catalog {

// The full Unicode lowercase mapping of a UTF-8 text, independent of the user's locale (a
// capital sigma at the end of a word becomes the final sigma). Ill-formed bytes pass through
// unchanged, so the result never loses any part of the input.
std::string lowercase_text(std::string_view text);

// The key under which tags compare: lowercased, without hyphen-minus and space, and with the
// common English plural endings removed ("T-Rex" -> "trex", "Wolves" -> "wolf").
std::string normalize_tag(std::string_view display_name);

}  // namespace qb::catalog
