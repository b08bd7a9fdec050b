/*
 * Calls the given work, or a drag's callback with its failure, directly, before the method
 * returns.
 */
#include "shell/windowless.hpp"

namespace qb::shell {

void CallerThread::post(std::function<void()> work) { work(); }

Status CallerThread::run_and_wait(std::function<void()> work) {
  work();
  return {};
}

void NoWindowDrag::start(const std::string&, Finished finished) { finished(fail("no main window")); }

}  // namespace qb::shell
