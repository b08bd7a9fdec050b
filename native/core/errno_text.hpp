#pragma once

#include <string>

namespace qb {

// The system's text for an errno value, as strerror gives it ("No such file or directory").
// Safe on every thread: strerror may answer a buffer that another thread's call rewrites, and
// this library's std::system_category() is built on it.
std::string errno_text(int error);

}  // namespace qb
