// qb_fake_marketplace: the fake marketplace as a program, for trying the app and qbctl by hand.
// See `--help`.

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#include "core/json.hpp"
#include "sync/fake_marketplace/fake_marketplace.hpp"

namespace {

// Printed as it stands by --help. The fault keys repeat those parse_fault() accepts and the routes
// those the marketplace serves, so a change there belongs here too.
constexpr const char* kHelp = R"(usage: qb_fake_marketplace [options]

A fake of the marketplace's web site and API for tests: a real HTTP/1.1 server on 127.0.0.1 at a
port the system chooses. Its first line of output is
  listening http://127.0.0.1:PORT
and then one line per request it receives:
  request {"method":…,"target":…,"headers":[[name,value],…],"body":…}
It serves until its standard input closes or it is ended (SIGINT, SIGTERM).

Routes: GET /login (sign-in page, PHPSESSID cookie, form field "_csrf_token"); POST /login_check
(form "_username", "_password", "_csrf_token": 302 to /login when refused, else 302 elsewhere
with a new PHPSESSID); GET /api/data-library/objectPreviews (library listing);
GET /api/data-library/myObjects/{id}/downloadables; GET /api/v2/objects/{originalId};
GET /download/{numericId}?archive_id={id} (ZIP), /download/{numericId} (archive without id),
/download/{numericId}?file_id={id}, /download/pdf/{id}/original. API and download routes need the
signed-in session cookie.

options:
  --library FILE            serve the library described in FILE (JSON; format in
                            native/sync/fake_marketplace/fake_library.hpp)
  --generate N              serve a generated library of N objects over N/10 producers (one of
                            them holding a fifth), with accents, CJK, quotes and slashes in names
                            and tags from a fixed vocabulary (default: 20 objects)
  --seed S                  seed of --generate (default 1); the same seed, the same library
  --account EMAIL:PASSWORD  the one account (default reader@example.com:open sesame)
  --fault PATH=SPEC         change the answers of one route: PATH is an exact path or a prefix
                            ending in "*"; SPEC is a comma list of status:N, reason:TEXT,
                            latency:MS, hang (never answer), stall:BYTES (stop mid-body),
                            close:BYTES (drop the connection mid-body), length:N (wrong
                            Content-Length), nolength, chunked, replace (drop the normal
                            headers), times:N, and last body:TEXT, header:RAW-LINE or
                            wait:FILE (answer only once FILE exists)
                            (may be given more than once)
  --drop ID                 leave the object with listing id ID out of the library, as if the
                            user had removed it (may be given more than once)
  --help                    this text
)";

// Flushes after the line because stdout to a pipe is block-buffered; a program waiting for the
// "listening" line would otherwise not see it. Writing by length keeps zero bytes intact.
void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Returns the exit code so that main can return the call directly. 2 means bad arguments or
// library; 1 is left for a server that fails to start.
int usage_error(const std::string& message) {
  std::cerr << "qb_fake_marketplace: " << message << "\n(see --help)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qb;
  std::string library_file;
  std::int64_t generate = 20;
  std::uint64_t seed = 1;
  fake::FakeAccount account;
  std::vector<std::pair<std::string, fake::Fault>> faults;
  std::set<std::string> dropped;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Consumes the next argument by advancing the loop's own index, or gives nullptr at the end.
    // The next argument is taken whatever it looks like, so "--drop --help" drops an object called
    // "--help".
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return 0;
    } else if (arg == "--library") {
      auto v = value();
      if (!v) return usage_error("--library needs a file");
      library_file = v;
    } else if (arg == "--generate" || arg == "--seed") {
      auto v = value();
      char* end = nullptr;
      long long number = v ? std::strtoll(v, &end, 10) : -1;
      // A missing value is tested first, as `end` is still null then. "12x" is refused for its
      // rest, and negatives are refused before the seed is cast to unsigned.
      if (!v || *end != '\0' || number < 0) return usage_error(arg + " needs a count");
      if (arg == "--generate") {
        generate = number;
      } else {
        seed = static_cast<std::uint64_t>(number);
      }
    } else if (arg == "--drop") {
      auto v = value();
      if (!v) return usage_error("--drop needs an object id");
      dropped.insert(v);
    } else if (arg == "--account") {
      auto v = value();
      std::string text = v ? v : "";
      // Splits at the first colon, so the password may contain more: "me:a:b" gives the password
      // "a:b".
      auto colon = text.find(':');
      if (colon == std::string::npos || colon == 0) return usage_error("--account needs EMAIL:PASSWORD");
      account = {text.substr(0, colon), text.substr(colon + 1)};
    } else if (arg == "--fault") {
      auto v = value();
      std::string text = v ? v : "";
      // Splits at the first "=", so the spec may contain others, as in "/login=header:Set-Cookie:
      // a=b".
      auto eq = text.find('=');
      if (eq == std::string::npos || eq == 0) return usage_error("--fault needs PATH=SPEC");
      auto fault = fake::parse_fault(std::string_view(text).substr(eq + 1));
      if (!fault) return usage_error(fault.error());
      faults.emplace_back(text.substr(0, eq), std::move(*fault));
    } else {
      return usage_error("unknown option " + arg);
    }
  }

  fake::FakeLibrary library;
  // A library file takes precedence; --generate and --seed are then ignored without a message.
  if (!library_file.empty()) {
    auto loaded = fake::load_fake_library(library_file);
    if (!loaded) return usage_error(loaded.error());
    library = std::move(*loaded);
  } else {
    library = fake::generate_fake_library(generate, seed);
  }
  // Dropped after generating, so the remaining objects are the same as without --drop. Ids that
  // match nothing are ignored, and the extra listing entries stay.
  std::erase_if(library.objects, [&](const fake::FakeObject& object) { return dropped.contains(object.id); });

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Must come before any thread starts, since new threads inherit the mask. In a thread that had
  // not blocked it, SIGINT or SIGTERM would end the process at once instead of waiting for
  // sigwait().
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  fake::FakeMarketplace marketplace(std::move(library), account);
  // Faults and listener are set before the start so that they already apply to the first request.
  for (auto& [route, fault] : faults) marketplace.add_fault(route, std::move(fault));
  marketplace.on_request([](const fake::LoggedRequest& request) {
    // The ordered type keeps the members in the order the help text shows. Headers are name and
    // value pairs, which preserves repeated names and their order.
    OrderedJson headers = OrderedJson::array();
    for (const auto& h : request.headers) headers.push_back(OrderedJson::array({h.name, h.value}));
    OrderedJson line;
    line["method"] = request.method;
    line["target"] = request.target;
    line["headers"] = std::move(headers);
    line["body"] = request.body;
    print_line("request " + to_compact(line));
  });
  if (auto ok = marketplace.start(); !ok) {
    std::cerr << "qb_fake_marketplace: " << ok.error() << '\n';
    return 1;
  }
  // The port is known only once the server has started.
  print_line("listening " + marketplace.origin());

  // Ends on a signal or when standard input closes, whichever comes first.
  std::thread stdin_watch([] {
    char buffer[256];
    // Discards the input; both end of file (0) and a read error (-1) end the loop. Started with
    // /dev/null as input, the program therefore stops right away.
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    // Sent to the process, not to this thread, so that sigwait() in the main thread receives it.
    // As the signal is blocked, it stays pending if it comes before that call.
    kill(getpid(), SIGTERM);
  });
  // After a SIGINT this thread may still sit in read(), so joining it could hang, and destroying a
  // joinable std::thread would terminate the program.
  stdin_watch.detach();
  int received = 0;
  sigwait(&signals, &received);
  // The destructor calls stop() again on return, so stopping twice has to stay harmless.
  marketplace.stop();
  return 0;
}
