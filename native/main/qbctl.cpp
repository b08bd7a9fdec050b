// qbctl: runs one command through the real dispatcher without a window, so any command can be
// tried from a terminal.
//
//   qbctl [--service-origin URL] <command> ['<json arguments>']
//                                            prints "ok <json>" or "error <json>"
//   qbctl --list                             prints the command names
//   qbctl --help                             prints the commands with their argument names
//
// --service-origin points the marketplace commands at a loopback origin (a fake marketplace,
// e.g. http://127.0.0.1:PORT); any other host is refused. This tool is never shipped.
//
// Global events and run-channel messages are printed as they arrive ("event <name> <json>",
// "channel <id> <json>"); the tool exits once the answer is in and background work has ended.
// Exit codes: 0 answered ok, 1 answered with an error, 2 usage error or unknown command.

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "catalog/changes/reactive_flush_loop.hpp"
#include "catalog/changes/reactive_layer.hpp"
#include "core/command_call.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/runtime.hpp"
#include "shell/app_state.hpp"
#include "shell/command_descriptions.hpp"
#include "shell/command_routes.hpp"
#include "shell/dispatcher.hpp"
#include "shell/make_app_state.hpp"
#include "shell/service_origin_flag.hpp"

namespace {

using namespace qb;

// Lines from several threads never interleave.
class Console {
 public:
  void line(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::cout << text << '\n' << std::flush;
  }

 private:
  std::mutex mutex_;
};

class ConsoleEvents : public EventEmitter {
 public:
  explicit ConsoleEvents(std::shared_ptr<Console> console) : console_(std::move(console)) {}
  void emit(std::string_view event, std::string payload_json) override {
    console_->line("event " + std::string(event) + " " + payload_json);
  }

 private:
  std::shared_ptr<Console> console_;
};

class ConsoleChannel : public EventChannel {
 public:
  ConsoleChannel(std::shared_ptr<Console> console, std::string id)
      : console_(std::move(console)), id_(std::move(id)) {}
  Status send(std::string payload_json) override {
    console_->line("channel " + id_ + " " + payload_json);
    return {};
  }

 private:
  std::shared_ptr<Console> console_;
  std::string id_;
};

class AnswerSlot {
 public:
  void put(CommandAnswer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
    ready_.notify_all();
  }
  CommandAnswer take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return answer_.has_value(); });
    return *answer_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<CommandAnswer> answer_;
};

constexpr char kUsage[] =
    "usage: qbctl [--service-origin URL] <command> ['<json arguments>']\n       qbctl --list | --help\n";

int usage() {
  std::cerr << kUsage;
  return 2;
}

// The commands with their argument names, from the contract description the page's bindings are
// generated from.
void print_help() {
  std::cout
      << kUsage
      << "\nRuns one command through the real dispatcher without a window and prints \"ok <json>\" or\n"
         "\"error <json>\"; global events as \"event <name> <json>\", channel messages as\n"
         "\"channel <id> <json>\" (any JSON value names a channel here). Exit codes: 0 answered ok,\n"
         "1 answered with an error, 2 usage error or unknown command.\n\nCommands and their arguments:\n";
  for (const auto& command : shell::command_contract().commands) {
    std::cout << "  " << command.name;
    for (const auto& arg : command.args) std::cout << ' ' << arg.name;
    std::cout << '\n';
  }
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): a throw that gets here is a fault; terminate reports it
int main(int argc, char** argv) {
  auto service_origin = shell::take_service_origin_flag(argc, argv);
  if (!service_origin) {
    std::cerr << "qbctl: " << service_origin.error() << '\n';
    return 2;
  }
  if (argc < 2 || argc > 3) return usage();
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    print_help();
    return 0;
  }
  if (command == "--list") {
    for (const auto& route : shell::command_routes()) std::cout << route.name << '\n';
    return 0;
  }
  std::optional<KeyPath> repeated;
  auto args = parse_json(argc == 3 ? argv[2] : "{}", repeated);
  if (!args) {
    std::cerr << "qbctl: the arguments are not valid JSON: " << args.error() << '\n';
    return 2;
  }

  log::set_max_level(log::Level::warn);
  log::set_sink([](log::Level, std::string_view target, std::string_view message) {
    std::cerr << "log " << target << ": " << message << '\n';
  });

  auto console = std::make_shared<Console>();
  CommandAnswer answer;
  {
    // Owned by this frame, not by the state: a worker that still holds the state after answering
    // must not be the one to end the pool. Leaving this block waits for every task, the change
    // forwarder's last event included.
    Runtime runtime;
    auto [changes_out, changes_in] = catalog::make_change_channel();
    auto state =
        shell::make_app_state(runtime, std::move(changes_out), std::make_shared<ConsoleEvents>(console));
    if (*service_origin) state->service_origin = **service_origin;
    shell::Dispatcher dispatcher(state);
    // Catalog changes a command makes are printed as "event query-invalidation …".
    catalog::spawn_reactive_flush_loop(std::move(changes_in), state->events, runtime);

    auto slot = std::make_shared<AnswerSlot>();
    CommandCall call;
    call.command = command;
    call.args = std::move(*args);
    if (repeated) note_repeated_argument_key(call, *repeated);
    call.reply = [slot](CommandAnswer a) { slot->put(std::move(a)); };
    // Any value names a channel here: its messages are printed under that value.
    call.open_channel = [console](const Json& id) {
      return std::make_shared<ConsoleChannel>(console, to_compact(id));
    };
    if (!dispatcher.invoke(std::move(call))) {
      std::cerr << "qbctl: unknown command " << quote(command) << " (qbctl --list names them)\n";
      return 2;
    }
    answer = slot->take();
    // The forwarder announces what is still pending and ends; the runtime waits for it below.
    catalog::request_reactive_shutdown(*state->reactive);
    console->line((answer.ok ? "ok " : "error ") + answer.json);
  }
  return answer.ok ? 0 : 1;
}
