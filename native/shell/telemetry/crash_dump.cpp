/*
 * Has crashes reported by a second process, because a crashing one can do little more than send a
 * few bytes. start_crash_dump_process() launches that process with one end of a socket pair, sends
 * a hello with the report address, release and session, replays the stored breadcrumbs and
 * installs the signal and terminate handlers. Later breadcrumbs follow through the client's
 * listener. run_crash_report_server() is the receiving loop: it keeps the latest breadcrumbs and,
 * on a crash message, assembles and sends the report. If the socket closes first, it returns
 * without reporting.
 */
#include "shell/telemetry/crash_dump.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <vector>

#include "core/errno_text.hpp"
#include "shell/telemetry/telemetry_settings.hpp"

namespace qb::shell::telemetry {
namespace {

constexpr std::string_view kHello = "hello ";
constexpr std::string_view kCrumb = "crumb ";
constexpr std::string_view kCrash = "crash ";
// One message of the socket at most; a longer breadcrumb is not passed on.
constexpr std::size_t kMaxMessage = std::size_t{32} * 1024;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Separates the crash text from the count of lost breadcrumbs, as in "crash signal 11 dropped 3".
// The sender and both readers of the message must agree on it.
constexpr std::string_view kDropped = " dropped ";

// While this is -1, send_crash_message() sends nothing.
std::atomic<int> g_socket{-1};
// Set by whichever handler runs first. on_terminate() ends in abort(), which raises SIGABRT and
// enters on_fatal_signal() too; the flag keeps that from sending a second message.
std::atomic<bool> g_crashed{false};
std::atomic<std::uint64_t> g_dropped{0};
// An atomic built on a lock could deadlock if the signal interrupted a thread that holds it.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "read from a signal handler");

// Async-signal-safe.
void append_number(char* message, std::size_t& length, std::uint64_t number) {
  // The largest 64-bit number has 20 digits. They are produced lowest first and copied out in
  // reverse; zero still yields one digit.
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0 && count < 20);
  while (count > 0) message[length++] = digits[--count];
}

// Async-signal-safe: a fixed buffer, integer formatting by hand and one send().
void send_crash_message(const char* what, int number) {
  // Large enough for the longest message: 40 characters of text, a space and 10 digits for the
  // int, 9 characters of " dropped " and 20 digits of count make 80.
  char message[96];
  std::size_t length = 0;
  for (const char* p = "crash "; *p; ++p) message[length++] = *p;
  for (const char* p = what; *p && length < 40; ++p) message[length++] = *p;
  if (number > 0) {
    message[length++] = ' ';
    append_number(message, length, static_cast<std::uint64_t>(number));
  }
  if (const std::uint64_t dropped = g_dropped.load(); dropped > 0) {
    for (char c : kDropped) message[length++] = c;
    append_number(message, length, dropped);
  }
  const int fd = g_socket.load();
  if (fd >= 0) (void)::send(fd, message, length, MSG_NOSIGNAL);
}

void on_fatal_signal(int signal_number, siginfo_t*, void*) {
  if (!g_crashed.exchange(true)) send_crash_message("signal", signal_number);
  // The handler was reset to the default on entry: raised again, the signal ends the process as it
  // would have without us, once this handler returns.
  ::raise(signal_number);
}

[[noreturn]] void on_terminate() {
  if (!g_crashed.exchange(true)) send_crash_message("terminate", 0);
  std::abort();
}

void install_crash_handlers() {
  // Its own stack, so a stack overflow on the main thread is reported too.
  static std::vector<char> alternate(
      std::max<std::size_t>(static_cast<std::size_t>(SIGSTKSZ), std::size_t{64} * 1024));
  // sigaltstack() applies to the calling thread alone, and the buffer is static because it must
  // stay valid as long as the handlers may run.
  stack_t stack{};
  stack.ss_sp = alternate.data();
  stack.ss_size = alternate.size();
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = &on_fatal_signal;
  // The flags are unsigned constants; the field is an int.
  action.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK | SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  for (int signal_number : kFatalSignals) ::sigaction(signal_number, &action, nullptr);
  std::set_terminate(&on_terminate);
}

// Waits when the socket's buffer is full, unlike forward_breadcrumb().
bool send_message(int fd, std::string_view kind, const std::string& payload) {
  std::string message = std::string(kind) + payload;
  if (message.size() > kMaxMessage) return false;
  return ::send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
}

const char* signal_name(int number) {
  switch (number) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "a fatal signal";
  }
}

// Takes the text after "crash ": "signal 11 dropped 3" is cut to "signal 11" and becomes "fatal
// signal SIGSEGV". Without a dropped count, find() gives npos and the whole text is kept.
std::string crash_message(std::string_view what) {
  what = what.substr(0, what.find(kDropped));
  if (what.starts_with("signal ")) {
    int number = 0;
    std::from_chars(what.data() + 7, what.data() + what.size(), number);
    return std::string("fatal signal ") + signal_name(number);
  }
  return "std::terminate called";
}

}  // namespace

Status start_crash_dump_process(const std::filesystem::path& executable, CrashReportClient& client) {
  if (!client.enabled()) return fail("crash reporting is off");
  int fds[2];
  // SOCK_SEQPACKET keeps message boundaries, so one recv() yields one message. SOCK_CLOEXEC closes
  // the application's end in the executed process; a copy left open there would keep it from ever
  // seeing the socket close.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
    return fail(std::string("cannot create the crash socket: ") + qb::errno_text(errno));
  }
  const int child_end = fds[1];
  // The arguments are built before fork(), since allocating in the child of a multithreaded
  // process can deadlock.
  std::string program = executable.string();
  std::string argument = std::string(kCrashReporterServerArg) + "fd:" + std::to_string(child_end);
  char* argv[] = {program.data(), argument.data(), nullptr};

  // Twice forked, so the crash-dump process is nobody's child to wait for.
  const pid_t first = ::fork();
  if (first < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return fail(std::string("cannot start the crash-dump process: ") + qb::errno_text(errno));
  }
  if (first == 0) {
    if (::fork() != 0) ::_exit(0);
    ::setsid();  // a terminal's Ctrl-C for the application is not the crash-dump process's
    ::fcntl(child_end, F_SETFD, 0);
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  ::close(child_end);
  int status = 0;
  while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
  }

  const int fd = fds[0];
  Json hello = {{"url", client.address()->reports_url},
                {"key", client.address()->public_key},
                {"release", client.release()},
                {"session", {{"id", client.session_id()}, {"started", client.session_started()}}}};
  // The hello has to come first: the server returns without a report if a crash message arrives
  // before it has an address.
  if (!send_message(fd, kHello, to_compact(hello))) {
    ::close(fd);
    return fail("the crash-dump process is not listening");
  }
  // What the log kept before this process started travels with a crash too.
  for (const auto& breadcrumb : client.breadcrumbs()) forward_breadcrumb(fd, breadcrumb);
  // Stored before the handlers are installed, so that they have a socket to send to from the
  // start.
  g_socket.store(fd);
  client.set_breadcrumb_listener([fd](const Json& breadcrumb) { forward_breadcrumb(fd, breadcrumb); });
  install_crash_handlers();
  return {};
}

// Runs as part of the application's logging, so it must not block: with a full buffer the
// breadcrumb is given up and counted. Oversized messages and other send errors are not counted.
void forward_breadcrumb(int socket, const Json& breadcrumb) {
  std::string message = std::string(kCrumb) + to_compact(breadcrumb);
  if (message.size() > kMaxMessage) return;
  if (::send(socket, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
      (errno == EAGAIN || errno == EWOULDBLOCK)) {
    g_dropped.fetch_add(1);
  }
}

std::uint64_t dropped_breadcrumbs() { return g_dropped.load(); }

int run_crash_report_server(std::string_view socket_name) {
  // A name that is no socket of ours leaves nothing to serve.
  int fd = -1;
  if (!socket_name.starts_with("fd:")) return 0;
  // "fd:7" gives 7, while "fd:7x" stops before the end of the text and is refused.
  auto [end, ec] = std::from_chars(socket_name.data() + 3, socket_name.data() + socket_name.size(), fd);
  if (ec != std::errc() || end != socket_name.data() + socket_name.size() || fd < 0) return 0;

  std::optional<ReportAddress> address;
  std::string release;
  Json session;
  std::deque<Json> breadcrumbs;
  // Senders hold breadcrumbs and the hello to this same limit, so recv() does not cut a message
  // short.
  std::vector<char> buffer(kMaxMessage);
  for (;;) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means that the application's end of the socket is closed.
    if (n <= 0) return 0;  // the application ended without a crash
    const std::string_view message(buffer.data(), static_cast<std::size_t>(n));
    if (message.starts_with(kHello)) {
      auto hello = parse_json(message.substr(kHello.size()));
      if (!hello || !hello->is_object()) return 0;
      address = ReportAddress{hello->value("url", ""), hello->value("key", "")};
      release = hello->value("release", "");
      session = hello->value("session", Json::object());
    } else if (message.starts_with(kCrumb)) {
      auto crumb = parse_json(message.substr(kCrumb.size()));
      // An unreadable breadcrumb is skipped, whereas an unreadable hello ends the server, as there
      // would be nowhere to report to.
      if (!crumb) continue;
      breadcrumbs.push_back(std::move(*crumb));
      while (breadcrumbs.size() > kMaxBreadcrumbs) breadcrumbs.pop_front();
    } else if (message.starts_with(kCrash)) {
      if (!address || address->reports_url.empty()) return 0;
      const std::string_view crash = message.substr(kCrash.size());
      Json fields = {{"level", "fatal"}, {"message", crash_message(crash)}};
      if (auto at = crash.find(kDropped); at != std::string_view::npos) {
        std::uint64_t dropped = 0;
        const auto digits = crash.substr(at + kDropped.size());
        std::from_chars(digits.data(), digits.data() + digits.size(), dropped);
        fields["droppedBreadcrumbs"] = dropped;
      }
      Json report = assemble_report("crash", std::move(fields), release, session,
                                    Json(std::vector<Json>(breadcrumbs.begin(), breadcrumbs.end())));
      auto client = telemetry_client(address->reports_url);
      // Sent or not, the crash-dump process has nothing left to do.
      (void)send_report(client.get(), *address, report);
      return 0;
    }
  }
}

}  // namespace qb::shell::telemetry
