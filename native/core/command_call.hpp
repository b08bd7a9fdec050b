#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/events.hpp"
#include "core/json.hpp"

namespace qb {

// The answer to one page call: resolved with JSON, or rejected with JSON.
struct CommandAnswer {
  bool ok = true;
  std::string json;  // complete JSON text

  static CommandAnswer resolve(std::string json) { return {true, std::move(json)}; }
  static CommandAnswer reject(std::string json) { return {false, std::move(json)}; }
};

// One call from the page as the shell (or the headless tool) hands it to the dispatcher.
struct CommandCall {
  std::string command;
  Json args;  // the argument object, keys in ascending byte order
  // An argument whose text held a key twice in one object (its own key, when it was given
  // twice), with that key. The parsed object keeps only the last value, which the caller may not
  // have meant: reading that argument fails.
  std::map<std::string, std::string> repeated_keys{};
  // Answers the call. The dispatcher calls it exactly once, from any thread.
  std::function<void(CommandAnswer)> reply;
  // Turns the value of a channel argument (`onEvent`) into the channel the page opened, or
  // nullptr when the value names none.
  std::function<std::shared_ptr<EventChannel>(const Json&)> open_channel;
};

// Notes the key `first_repeated` names (a path inside the argument object) on `call`.
inline void note_repeated_argument_key(CommandCall& call, const KeyPath& first_repeated) {
  if (!first_repeated.empty()) call.repeated_keys[first_repeated.front()] = first_repeated.back();
}

}  // namespace qb
