#pragma once

// Helpers for tests that start the real application under a private X server.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "testing/temp_dir.hpp"

namespace qb::gui_test {

using namespace std::chrono_literals;

// How long the application may take to start, show its page or end under a loaded machine.
constexpr auto kStartTimeout = 30s;

// Polls `done` until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// What a child process reads: the test's own standard input, or a pipe the test holds open for
// as long as the object lives (a program that serves until its input closes).
enum class ChildInput { inherit, held_open };

// A child process, killed when the object goes if it still runs.
class Process {
 public:
  Process(std::vector<std::string> argv, const std::filesystem::path& output_folder,
          const std::map<std::string, std::string>& env = {}, ChildInput input = ChildInput::inherit);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // The exit code once the process has ended within `timeout`; nothing otherwise.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  std::string output() const;  // what it wrote to stdout and stderr

 private:
  pid_t pid_ = -1;
  int input_ = -1;  // the held end of the child's input pipe
  std::optional<int> status_;
  std::filesystem::path log_;
};

// Which D-Bus session the application sees: none (nothing outside the test's folders is
// touched), or the one the test runs in, such as tools/with-keyring.sh's with its own keyring.
enum class SessionBus { none, inherited };

// A private Xvfb and temporary HOME, XDG and runtime folders for the process and its children.
class GuiEnvironment {
 public:
  explicit GuiEnvironment(const std::string& screen = "1920x1080", SessionBus bus = SessionBus::none);
  ~GuiEnvironment();
  const std::filesystem::path& root() const { return temp_.path(); }
  std::filesystem::path trace_file() const { return temp_.path() / "trace.txt"; }
  // The lines the test build of the app has traced so far.
  std::vector<std::string> trace() const;
  bool traced(const std::string& step) const;

 private:
  qb::testing::TempDir temp_{"gui"};
  pid_t xvfb_ = -1;
};

// The application's executables, next to the test binary.
std::filesystem::path app_executable();
std::filesystem::path test_app_executable();
std::filesystem::path qbctl_executable();

// A complete configuration naming `sync_dir`, as the set-up screen writes it.
Json app_config(const std::filesystem::path& sync_dir);
// Writes `config` through qbctl into the environment's HOME; qbctl's output when it fails.
Status write_app_config(const GuiEnvironment& env, const Json& config);

// Has a failed X request fail only the call that made it. A window can close between being listed
// and being read (the application ends on a click on close); Xlib's own handler would then end the
// whole test process, which hangs in exit on the application it started.
void return_x_errors_to_callers();

// X11 view of the application's top-level window titled "quillbox".
bool main_window_viewable();
// Whether a top-level window with this title (a dialog of the application) is on screen.
bool window_viewable(const std::string& title);

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};
// Where the main window lies on the screen, frame included, and the screen's own size.
std::optional<ScreenRect> main_window_rect();
ScreenRect screen_rect();
// The sizes of the icons the main window offers the window manager (_NET_WM_ICON), in order; -1
// for one that is not square.
std::vector<int> main_window_icon_sizes();

// The screen's pixels as 0xRRGGBB, row by row; empty without a display.
struct ScreenPixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;
  std::uint32_t at(int x, int y) const {
    return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};
ScreenPixels capture_screen();
// The screen once the main window shows more than one colour and two captures in a row agree, so
// a frame the page is still painting, or the bare window before its first paint, is not taken;
// the last capture when that does not happen within `timeout`.
ScreenPixels capture_painted_screen(std::chrono::milliseconds timeout);
// Writes the pixels as a PNG file; false when it cannot.
bool save_png(const ScreenPixels& pixels, const std::filesystem::path& file);

// Where page tests leave their screenshots: build/page-shots beside the test binary's folder.
std::filesystem::path page_shots_folder();
// Asks the window to close as a window manager's close button does.
bool request_main_window_close();

// A minimal WebDriver client for WebKitWebDriver.
class WebDriver {
 public:
  explicit WebDriver(const std::filesystem::path& output_folder);
  ~WebDriver();
  // Starts a session on `binary` with `args` and "--automation".
  bool start_session(const std::filesystem::path& binary, const std::vector<std::string>& args = {});
  Json command(const std::string& method, const std::string& path, const Json& body = Json::object());
  Json execute_async(const std::string& script, const Json& args = Json::array());
  // Polls for the first element `css` selects until it is there or `timeout` passes; answers
  // the element, or the driver's last answer (which has an "error") when none came.
  Json wait_for_element(const std::string& css, std::chrono::milliseconds timeout = kStartTimeout);
  // The id of the first element the XPath expression finds within `timeout`; empty when none.
  std::string wait_for_xpath(const std::string& xpath, std::chrono::milliseconds timeout = kStartTimeout);
  // Clicks the element, or types into it, as a user's pointer and keyboard would; false when the
  // driver refuses (the element is hidden, covered or disabled).
  bool click(const std::string& element);
  bool type(const std::string& element, const std::string& text);
  const std::string& session() const { return session_; }

 private:
  int port_ = 0;
  std::unique_ptr<Process> driver_;
  std::string session_;
};

}  // namespace qb::gui_test
