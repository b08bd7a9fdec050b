/*
 * Checks the flag and its URL before changing anything, so a refusal leaves argc and argv as they
 * were.
 */
#include "shell/service_origin_flag.hpp"

#include <string_view>

#include "http/url_check.hpp"

namespace qb::shell {

Result<std::optional<std::string>> take_service_origin_flag(int& argc, char**& argv) {
  if (argc < 2 || std::string_view(argv[1]) != "--service-origin") return std::optional<std::string>();
  if (argc < 3 || !http::is_loopback_origin(argv[2])) {
    return fail("--service-origin takes only a loopback http(s) origin, such as http://127.0.0.1:8080");
  }
  std::string origin = argv[2];
  // With {qbctl, flag, URL, x}, the name replaces the URL and argv moves on two, leaving {qbctl,
  // x}.
  argv[2] = argv[0];
  argv += 2;
  argc -= 2;
  return std::optional<std::string>(std::move(origin));
}

}  // namespace qb::shell
