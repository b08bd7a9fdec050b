// Prints the page's content security policy, so the page's browser tests serve the page under
// exactly the policy the shell sends.
#include <cstdio>

#include "config/packaged_config.hpp"

int main() {
  const auto policy = qb::config::content_security_policy();
  std::fwrite(policy.data(), 1, policy.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
