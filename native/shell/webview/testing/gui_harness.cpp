#include "shell/webview/testing/gui_harness.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace qb::gui_test {
namespace {

std::filesystem::path self_folder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

std::vector<char*> c_argv(std::vector<std::string>& args) {
  std::vector<char*> out;
  out.reserve(args.size() + 1);
  for (auto& a : args) out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return 0;
  }
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Whether process `pid` holds the socket listening on TCP `port`. A port taken from the kernel is
// free only until somebody binds it: a driver of a test running beside this one may get it first,
// and this test's driver then exits while the other one answers every request sent to the port.
bool listens_on(pid_t pid, int port) {
  std::set<std::string> listening;  // socket inodes in the listening state on `port`
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      auto colon = local.rfind(':');
      if (colon == std::string::npos || state != "0A") continue;
      if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) listening.insert("socket:[" + inode + "]");
    }
  }
  if (listening.empty()) return false;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    auto target = std::filesystem::read_symlink(fd.path(), ec);
    if (!ec && listening.contains(target.string())) return true;
  }
  return false;
}

}  // namespace

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

Process::Process(std::vector<std::string> argv, const std::filesystem::path& output_folder,
                 const std::map<std::string, std::string>& env, ChildInput input) {
  static int counter = 0;
  log_ = output_folder / ("process-" + std::to_string(++counter) + ".log");
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!env.contains(entry.substr(0, entry.find('=')))) env_strings.push_back(entry);
  }
  for (const auto& [k, v] : env) {
    if (v.empty()) continue;
    std::string entry = k;
    entry += '=';
    entry += v;
    env_strings.push_back(std::move(entry));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int pipe_fds[2] = {-1, -1};
  if (input == ChildInput::held_open && ::pipe2(pipe_fds, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
    input_ = pipe_fds[1];
  }
  auto args = c_argv(argv);
  auto envp = c_argv(env_strings);
  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
}

Process::~Process() {
  if (input_ >= 0) ::close(input_);
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> Process::wait_exit(std::chrono::milliseconds timeout) {
  if (status_ || pid_ <= 0) return status_;
  wait_until(
      [&] {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
          status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return status_.has_value();
      },
      timeout);
  return status_;
}

std::string Process::output() const {
  std::ifstream in(log_);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

GuiEnvironment::GuiEnvironment(const std::string& screen, SessionBus bus) {
  return_x_errors_to_callers();
  const auto& root = temp_.path();
  for (const char* sub : {"home", "config", "data", "cache", "runtime"})
    std::filesystem::create_directory(root / sub);
  ::chmod((root / "runtime").c_str(), 0700);
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  ::setenv("QB_TEST_TRACE", trace_file().c_str(), 1);
  // No session bus unless asked for, and no accessibility bus: nothing outside the test's
  // folders and its own session is touched.
  if (bus == SessionBus::none) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
  }
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  ::unsetenv("WAYLAND_DISPLAY");

  // Each server gets a display number drawn at random from a wide range, and writes it to the
  // pipe once it takes connections; a loaded machine may take many seconds to start it, so the
  // wait ends on the number, or on a minute of silence. Servers left to pick their own number all
  // try the lowest free ones at once (two tests, or two CI runs on one machine), and a test's
  // window manager once failed to open the display it had just been handed. A number already in
  // use ends the server before it writes anything, and another number is drawn.
  // -noreset: by default the server resets whenever its last client leaves, and a client that
  // connects during the reset is refused; the probe that waits for the server is such a last
  // client, and the window manager started right after it then could not open the display.
  std::mt19937 draw(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  std::uniform_int_distribution<int> display_numbers(100, 29999);
  std::string number;
  for (int attempt = 0; attempt < 5 && number.empty(); ++attempt) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, (root / "xvfb.log").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    std::vector<std::string> args = {"/usr/bin/Xvfb", ":" + std::to_string(display_numbers(draw)),
                                     "-displayfd",    "3",
                                     "-screen",       "0",
                                     screen + "x24",  "-nolisten",
                                     "tcp",           "-noreset"};
    auto argv = c_argv(args);
    if (posix_spawn(&xvfb_, argv[0], &actions, nullptr, argv.data(), environ) != 0) xvfb_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 60000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty() && xvfb_ > 0) {
      ::kill(xvfb_, SIGTERM);
      ::waitpid(xvfb_, nullptr, 0);
      xvfb_ = -1;
    }
  }
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
}

GuiEnvironment::~GuiEnvironment() {
  if (xvfb_ > 0) {
    ::kill(xvfb_, SIGTERM);
    ::waitpid(xvfb_, nullptr, 0);
  }
}

std::vector<std::string> GuiEnvironment::trace() const {
  std::vector<std::string> lines;
  std::ifstream in(trace_file());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool GuiEnvironment::traced(const std::string& step) const {
  auto lines = trace();
  return std::find(lines.begin(), lines.end(), step) != lines.end();
}

std::filesystem::path app_executable() { return self_folder() / "quillbox"; }
std::filesystem::path test_app_executable() { return self_folder() / "qb_gui_test_app"; }
std::filesystem::path qbctl_executable() { return self_folder() / "qbctl"; }
std::filesystem::path page_shots_folder() { return self_folder().parent_path() / "page-shots"; }

Json app_config(const std::filesystem::path& sync_dir) {
  return {{"version", 1},
          {"credentials", nullptr},
          {"syncDir", sync_dir.string()},
          {"concurrency", 4},
          {"retries", 2},
          {"requestTimeoutMs", 30000},
          {"archiveJitterMs", 0},
          {"telemetryConsent", nullptr},
          {"clearCacheOnExit", false}};
}

Status write_app_config(const GuiEnvironment& env, const Json& config) {
  Process write({qbctl_executable().string(), "write_app_config", Json{{"config", config}}.dump()},
                env.root());
  if (write.wait_exit(kStartTimeout) != 0) return fail("qbctl write_app_config failed: " + write.output());
  return {};
}

WebDriver::WebDriver(const std::filesystem::path& output_folder) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_port();
    driver_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(port_)},
        output_folder);
    bool ended = false;
    wait_until(
        [&] {
          ended = driver_->wait_exit(0ms).has_value();
          return ended || listens_on(driver_->pid(), port_);
        },
        kStartTimeout);
    if (!ended) break;  // listening (or slow: its first request then says so)
  }
}

WebDriver::~WebDriver() {
  if (session_.empty()) return;
  try {
    command("DELETE", "");
  } catch (...) {
    // A driver that cannot answer goes with the test anyway; a throw here would end every test.
  }
}

Json WebDriver::command(const std::string& method, const std::string& path, const Json& body) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(60, 0);
  std::string url = "/session" + (session_.empty() ? "" : "/" + session_) + path;
  httplib::Result result = method == "GET"      ? client.Get(url)
                           : method == "DELETE" ? client.Delete(url)
                                                : client.Post(url, body.dump(), "application/json");
  if (!result) return Json{{"error", "no answer from WebKitWebDriver"}};
  auto parsed = parse_json(result->body);
  return parsed ? (*parsed)["value"] : Json{{"error", result->body}};
}

bool WebDriver::start_session(const std::filesystem::path& binary, const std::vector<std::string>& args) {
  Json all_args = args;
  all_args.push_back("--automation");
  Json caps = {
      {"capabilities",
       {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary.string()}, {"args", all_args}}}}}}}};
  auto value = command("POST", "", caps);
  if (!value.contains("sessionId")) return false;
  session_ = value["sessionId"].get<std::string>();
  return true;
}

Json WebDriver::execute_async(const std::string& script, const Json& args) {
  return command("POST", "/execute/async", {{"script", script}, {"args", args}});
}

Json WebDriver::wait_for_element(const std::string& css, std::chrono::milliseconds timeout) {
  Json element;
  wait_until(
      [&] {
        element = command("POST", "/element", {{"using", "css selector"}, {"value", css}});
        return element.is_object() && !element.contains("error");
      },
      timeout);
  return element;
}

namespace {
constexpr char kElementKey[] = "element-6066-11e4-a52e-4f735466cecf";
}

std::string WebDriver::wait_for_xpath(const std::string& xpath, std::chrono::milliseconds timeout) {
  std::string id;
  wait_until(
      [&] {
        auto found = command("POST", "/element", {{"using", "xpath"}, {"value", xpath}});
        if (found.is_object() && found.contains(kElementKey)) id = found[kElementKey].get<std::string>();
        return !id.empty();
      },
      timeout);
  return id;
}

bool WebDriver::click(const std::string& element) {
  return command("POST", "/element/" + element + "/click").is_null();
}

bool WebDriver::type(const std::string& element, const std::string& text) {
  return command("POST", "/element/" + element + "/value", {{"text", text}}).is_null();
}

}  // namespace qb::gui_test
