#include "shell/telemetry/crash_dump.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "http/testing/local_http_server.hpp"

namespace qb::shell::telemetry {
namespace {

using namespace std::chrono_literals;

// Runs the crash test app and answers how it ended: the signal that ended it, 0 after a normal
// exit, -1 otherwise (a sanitizer ends an unhandled crash with an exit code of its own).
int run_app(const std::string& address, const std::string& how) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(QB_CRASH_TEST_APP, QB_CRASH_TEST_APP, address.c_str(), how.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  return WEXITSTATUS(status) == 0 ? 0 : -1;
}

class CrashDump : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder_.post("/api/42/reports");
    recorder_.start();
  }
  std::string address() { return recorder_.url("/42").insert(7, "0123456789abcdef0123456789abcdef@"); }

  http::testing::LocalHttpServer recorder_;
};

TEST_F(CrashDump, ACrashSendsExactlyOneReport) {
  struct Case {
    const char* how;
    int signal;
    const char* message;
  };
  const Case cases[] = {
      {"segv", SIGSEGV, "fatal signal SIGSEGV"},
      {"abort", SIGABRT, "fatal signal SIGABRT"},
      {"terminate", SIGABRT, "std::terminate called"},
      // Commands run on the runtime's workers: their overflows are crashes too.
      {"overflow-worker", SIGSEGV, "fatal signal SIGSEGV"},
  };
  std::size_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    EXPECT_EQ(run_app(address(), c.how), c.signal);
    auto requests = recorder_.wait_for(before + 1);
    std::this_thread::sleep_for(300ms);  // room for a second report, which must not come
    requests = recorder_.requests();
    ASSERT_EQ(requests.size(), before + 1);
    before = requests.size();

    const auto& request = requests.back();
    EXPECT_EQ(request.headers.find("X-Report-Key")->second, "0123456789abcdef0123456789abcdef");
    auto report = Json::parse(request.body);
    EXPECT_EQ(report["kind"], "crash");
    EXPECT_EQ(report["message"], c.message);
    EXPECT_EQ(report["release"], "quillbox@0.1.0");
    EXPECT_EQ(report["session"]["id"].get<std::string>().size(), 32u);
    // Both warn lines, the one from before the dump process started too; never a secret.
    ASSERT_EQ(report["breadcrumbs"].size(), 2u);
    EXPECT_EQ(report["breadcrumbs"][1]["message"], "the last breadcrumb, password=[redacted]");
  }
}

TEST(CrashDumpBreadcrumbs, AStalledCrashDumpProcessNeverBlocksALoggingThread) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
  // Nobody reads fds[1]: the socket fills after a few hundred breadcrumbs, and every one after
  // that must be dropped at once rather than wait for room.
  const auto before = dropped_breadcrumbs();
  const Json crumb = {{"category", "log"}, {"message", std::string(2000, 'w')}};
  for (int i = 0; i < 5000; ++i) forward_breadcrumb(fds[0], crumb);
  EXPECT_GT(dropped_breadcrumbs() - before, 0u);
  EXPECT_LT(dropped_breadcrumbs() - before, 5000u);
  char received[4096];
  const ssize_t n = ::recv(fds[1], received, sizeof received, 0);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(std::string_view(received, static_cast<std::size_t>(n)).starts_with("crumb {"));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(CrashDump, NothingIsSentWithoutACrashOrWithoutConsent) {
  EXPECT_EQ(run_app(address(), "exit"), 0);
  EXPECT_NE(run_app("-", "segv"), 0);  // no address: consent denied
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(recorder_.requests().empty());
}

}  // namespace
}  // namespace qb::shell::telemetry
