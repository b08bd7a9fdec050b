#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qb::log {

enum class Level { error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

// Where records go once they pass the level check. The process installs one sink at start-up;
// until then, and when none is installed, records are dropped.
using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

void set_sink(Sink sink);
void set_max_level(Level level);
bool enabled(Level level);
void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) { write(Level::error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::warn, target, message); }

// The message of a disabled level is never built: pass a callable for anything costly.
template <class MakeMessage>
void info(std::string_view target, MakeMessage&& make) {
  if (enabled(Level::info)) write(Level::info, target, std::string(make()));
}
template <class MakeMessage>
void debug(std::string_view target, MakeMessage&& make) {
  if (enabled(Level::debug)) write(Level::debug, target, std::string(make()));
}

}  // namespace qb::log
