/*
 * Exercises the dispatcher from the lookup of a name to the single answer of each call, using the
 * application's table for names and argument errors and small made-up tables for what bodies do.
 * Calls go in through invoke with a reply that records the answer, often on another thread, and
 * tests wait for answers instead of sleeping. Because replies and some bodies refer to locals of a
 * test, the answers have to arrive before those locals go out of scope. The last test holds long
 * runs at a gate to show that they do not occupy the workers.
 */
#include "shell/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

#include "catalog/queries/library_contract.hpp"
#include "catalog/search/filter_request.hpp"
#include "settings/app_config.hpp"
#include "settings/startup_validation.hpp"
#include "shell/command_routes.hpp"
#include "shell/testing/test_app_state.hpp"
#include "sync/reconcile_synced_files.hpp"
#include "sync/refresh_run.hpp"
#include "testing/command_calls.hpp"

namespace qb::shell {
namespace {

using namespace std::chrono_literals;

constexpr auto quick = Execution::quick;
constexpr auto task = Execution::task;
constexpr auto text = ErrorForm::text;

constexpr const char* kNotImplemented = "not_implemented";

// A body that fails without doing anything, in the error form its result type gives.
template <class R, class... A>
R not_implemented(AppState&, A...) {
  // R has to be an expected-like type with a value_type. Rebuilding FilterResult from it tells the
  // two kinds apart: a FilterResult of producer summaries needs a FilterError, while a Result of
  // bool takes the text that fail wraps.
  if constexpr (std::is_same_v<R, FilterResult<typename R::value_type>>) {
    return std::unexpected(FilterError{FilterError::Kind::database, kNotImplemented});
  } else {
    return fail(kNotImplemented);
  }
}

// The application's table with every body replaced by one that fails: what the dispatcher does
// with a call then depends on the table alone.
std::vector<CommandRoute> failing_routes() {
  // A copy, so the application's shared table stays as it is. Name, execution and error form
  // survive; the replaced run never reads arguments, which is why an empty object is enough for
  // any command.
  std::vector<CommandRoute> routes = command_routes();
  for (auto& route : routes) {
    route.run = [form = route.errors](AppState&, const CommandCall&) {
      return failure_answer(form, kNotImplemented);
    };
  }
  return routes;
}

// Collects the answers of calls, from whichever thread they come.
class Answers {
 public:
  // The closure keeps a bare pointer to this object, so it must outlive each call given such a
  // reply. The number only labels the answer with the caller's own index.
  std::function<void(CommandAnswer)> reply_for(std::size_t call) {
    return [this, call](CommandAnswer answer) {
      std::lock_guard lock(mutex_);
      // Appended rather than stored per call, so a second answer to the same call stays visible as
      // an extra entry.
      received_.push_back({call, std::move(answer)});
      changed_.notify_all();
    };
  }
  // Waits until `count` answers arrived (a generous deadline only guards against a hang).
  std::vector<std::pair<std::size_t, CommandAnswer>> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    // Returns on the deadline too, and with more than count entries if more have come, so callers
    // check the size. The predicate also covers answers that arrived before the wait began.
    changed_.wait_for(lock, 30s, [&] { return received_.size() >= count; });
    return received_;
  }
  bool has(std::size_t call) {
    std::lock_guard lock(mutex_);
    for (const auto& entry : received_) {
      if (entry.first == call) return true;
    }
    return false;
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return received_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::size_t, CommandAnswer>> received_;
};

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest()
      : runtime_(std::make_unique<Runtime>(4)), state_(testing::make_test_app_state(*runtime_)) {}

  // One call, waited for.
  // As the bridge and qbctl hand a call over: a key given twice is noted beside the arguments.
  static CommandAnswer call(Dispatcher& dispatcher, std::string command, std::string_view args) {
    std::optional<KeyPath> repeated;
    auto parsed = parse_json(args, repeated);
    EXPECT_TRUE(parsed) << args;
    CommandCall call;
    call.command = std::move(command);
    if (parsed) call.args = std::move(*parsed);
    if (repeated) note_repeated_argument_key(call, *repeated);
    return qb::testing::call_and_wait(dispatcher, std::move(call));
  }

  // Unlike call, leaves the waiting to the test and does not note repeated keys. A test whose
  // command needs a channel sets open_channel on the result.
  static CommandCall make_call(std::string command, std::string_view args,
                               std::function<void(CommandAnswer)> reply) {
    CommandCall call;
    call.command = std::move(command);
    auto parsed = parse_json(args);
    EXPECT_TRUE(parsed) << args;
    if (parsed) call.args = std::move(*parsed);
    call.reply = std::move(reply);
    return call;
  }

  // Declared first: ending the runtime, last, waits for every task.
  std::unique_ptr<Runtime> runtime_;
  std::shared_ptr<AppState> state_;
};

TEST_F(DispatcherTest, NamesMatchExactlyAndUnknownOnesAreNotTakenNorAnswered) {
  Dispatcher dispatcher(state_);
  Answers answers;
  // Near misses of open_file in case, spacing and length, plus the empty name; lookup must neither
  // fold nor trim.
  for (const char* name : {"Open_file", "open_file ", " open_file", "open_fil", "OPEN_FILE", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(dispatcher.invoke(make_call(name, "{}", answers.reply_for(0))));
  }
  // The length 10 keeps the NUL in the name; a comparison that stopped at it would see open_file
  // and match.
  EXPECT_FALSE(dispatcher.invoke(make_call(std::string("open_file\0", 10), "{}", answers.reply_for(0))));
  // No waiting is needed: invoke returns before it wraps the reply, so nothing is left that could
  // answer later.
  EXPECT_EQ(answers.count(), 0u);
}

TEST_F(DispatcherTest, EveryCommandIsAnsweredExactlyOnceAndQuickOnesBeforeInvokeReturns) {
  const auto routes = failing_routes();
  Dispatcher dispatcher(state_, routes);
  Answers answers;
  for (std::size_t i = 0; i < routes.size(); ++i) {
    ASSERT_TRUE(dispatcher.invoke(make_call(std::string(routes[i].name), "{}", answers.reply_for(i))));
    if (routes[i].execution == Execution::quick) {
      EXPECT_TRUE(answers.has(i)) << routes[i].name;
    }
  }
  answers.wait_for(routes.size());
  // Ending the runtime waits for every task, so a stray second answer would be counted below.
  runtime_.reset();
  auto received = answers.wait_for(routes.size());
  ASSERT_EQ(received.size(), routes.size());
  // The total alone could hide one call answered twice and another not at all; counting by index
  // catches that.
  std::vector<int> per_call(routes.size(), 0);
  for (const auto& [index, answer] : received) {
    ++per_call[index];
    EXPECT_FALSE(answer.ok) << routes[index].name;
  }
  for (std::size_t i = 0; i < routes.size(); ++i) EXPECT_EQ(per_call[i], 1) << routes[i].name;
}

TEST_F(DispatcherTest, AnArgumentFailureIsPlainTextWhateverTheCommandsErrorForm) {
  // The application's own table: every call below fails before a body would run.
  Dispatcher dispatcher(state_);
  struct Case {
    const char* command;
    const char* args;
    const char* answer;
  };
  // Answers are quoted JSON strings throughout, even for filtered_producers and execute_refresh,
  // whose body failures are objects. The first argument in reading order that fails is named, and
  // a repeated key deep inside is charged to the argument that holds it: concurrency given twice
  // in request is reported under request. An array such as [1,2] has no keys, so cancel_run
  // reports syncDir missing.
  const Case cases[] = {
      {"filtered_producers", R"({"syncDir":"/x"})",
       R"("invalid args `filter` for command `filtered_producers`: command filtered_producers missing required key filter")"},
      {"filtered_tags", R"({"syncDir":"/x","filter":null})",
       R"("invalid args `filter` for command `filtered_tags`: invalid type: null, expected struct FilterRequest")"},
      {"execute_sync", R"({"syncDir":7})",
       R"("invalid args `syncDir` for command `execute_sync`: invalid type: integer `7`, expected a string")"},
      // producer is read before filter, so it is the one named
      {"producer_detail", R"({"syncDir":"/x"})",
       R"("invalid args `producer` for command `producer_detail`: command producer_detail missing required key producer")"},
      // showHidden may be left out; the next missing argument is filter
      {"producer_detail", R"({"syncDir":"/x","producer":"p"})",
       R"("invalid args `filter` for command `producer_detail`: command producer_detail missing required key filter")"},
      {"set_object_hidden", R"({"syncDir":"/x","objectId":1.5,"hidden":true})",
       R"("invalid args `objectId` for command `set_object_hidden`: invalid type: floating point `1.5`, expected i64")"},
      // the run channel must be one the page opened for this call
      {"execute_refresh", R"({"syncDir":"/x","request":{"requestTimeoutMs":1},"onEvent":"c1"})",
       R"("invalid args `onEvent` for command `execute_refresh`: invalid type: string \"c1\", expected a channel of this call")"},
      {"write_app_config", "{}",
       R"("invalid args `config` for command `write_app_config`: command write_app_config missing required key config")"},
      {"cancel_run", R"([1,2])",
       R"("invalid args `syncDir` for command `cancel_run`: command cancel_run missing required key syncDir")"},
      // a key given twice is refused, not read as its last value
      {"execute_sync",
       R"({"syncDir":"/x","request":{"concurrency":1,"retries":0,"requestTimeoutMs":1,"archiveJitterMs":0,)"
       R"("concurrency":64},"onEvent":"c1"})",
       R"("invalid args `request` for command `execute_sync`: duplicate field `concurrency`")"},
      {"cancel_run", R"({"syncDir":"/x","runId":"r","syncDir":"/y"})",
       R"("invalid args `syncDir` for command `cancel_run`: duplicate field `syncDir`")"},
      {"filtered_tags", R"({"syncDir":"/x","filter":{"search":"","tags":[{"a":1,"a":2}]}})",
       R"("invalid args `filter` for command `filtered_tags`: duplicate field `a`")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto answer = call(dispatcher, c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, c.answer);
  }
}

TEST_F(DispatcherTest, MissingBodiesAndThrowingBodiesAnswerInTheCommandsOwnErrorForm) {
  // One route for each of four error forms. The forms text and none both answer a bare string,
  // command_error wraps it with a code, and filter_error puts it under Database.
  Dispatcher missing(
      state_, {route("config_exists", quick, text, {}, not_implemented<Result<bool>>),
               route("startup_validate", task, ErrorForm::none, {"syncDir"},
                     not_implemented<Result<settings::StartupValidation>, const SyncDir&>),
               route("execute_refresh", task, ErrorForm::command_error, {"syncDir", "request", "onEvent"},
                     not_implemented<Result<sync::ExecuteRefreshResponse>, const SyncDir&,
                                     const sync::ExecuteRefreshRequest&, RunChannel>),
               route("filtered_producers", task, ErrorForm::filter_error, {"syncDir", "filter"},
                     not_implemented<FilterResult<std::vector<catalog::FilteredProducerSummary>>,
                                     const SyncDir&, const catalog::FilterRequest&>)});
  // Both fragments are valid arguments, so reading them succeeds and the failure comes from the
  // body.
  const std::string filter = R"("filter":{"search":"","tags":[]})";
  const std::string run = R"("request":{"requestTimeoutMs":1},"onEvent":"c")";
  // Three bodies throw a std::exception, whose what() follows the internal_error prefix. The int
  // 42 thrown by library_stats is no such exception and lands in the catch-all, which can only say
  // "unknown exception".
  Dispatcher throws(
      state_,
      {route("config_exists", quick, text, {},
             [](AppState&) -> Result<bool> { throw std::runtime_error("boom"); }),
       route("library_stats", task, text, {"syncDir"},
             [](AppState&, const SyncDir&) -> Result<catalog::LibraryStats> { throw 42; }),
       route("execute_refresh", task, ErrorForm::command_error, {"syncDir", "request", "onEvent"},
             [](AppState&, const SyncDir&, const sync::ExecuteRefreshRequest&, const RunChannel&)
                 -> Result<sync::ExecuteRefreshResponse> { throw std::runtime_error("boom"); }),
       route("filtered_tags", task, ErrorForm::filter_error, {"syncDir", "filter"},
             [](AppState&, const SyncDir&,
                const catalog::FilterRequest&) -> FilterResult<std::vector<catalog::FilteredTagEntry>> {
               throw std::runtime_error("boom");
             })});

  struct EventCounter : EventChannel {
    Status send(std::string) override { return {}; }
  };
  // Hands out a channel for whatever id the page names. Without it onEvent would be refused and
  // execute_refresh would fail before its body.
  auto open_channel = [](const Json&) { return std::make_shared<EventCounter>(); };

  struct Case {
    Dispatcher* dispatcher;
    const char* command;
    std::string args;
    const char* answer;
  };
  const Case cases[] = {
      {&missing, "config_exists", "{}", R"("not_implemented")"},
      {&missing, "startup_validate", R"({"syncDir":"/x"})", R"("not_implemented")"},
      {&missing, "execute_refresh", "{\"syncDir\":\"/x\"," + run + "}",
       R"({"code":"pipelineError","message":"not_implemented"})"},
      {&missing, "filtered_producers", "{\"syncDir\":\"/x\"," + filter + "}",
       R"({"Database":"not_implemented"})"},
      {&throws, "config_exists", "{}", R"("internal_error: boom")"},
      {&throws, "library_stats", R"({"syncDir":"/x"})", R"("internal_error: unknown exception")"},
      {&throws, "execute_refresh", "{\"syncDir\":\"/x\"," + run + "}",
       R"({"code":"pipelineError","message":"internal_error: boom"})"},
      {&throws, "filtered_tags", "{\"syncDir\":\"/x\"," + filter + "}",
       R"({"Database":"internal_error: boom"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Answers answers;
    auto made = make_call(c.command, c.args, answers.reply_for(0));
    made.open_channel = open_channel;
    ASSERT_TRUE(c.dispatcher->invoke(std::move(made)));
    auto received = answers.wait_for(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_FALSE(received[0].second.ok);
    EXPECT_EQ(received[0].second.json, c.answer);
  }
}

TEST_F(DispatcherTest, TaskCommandsReadTheirArgumentsOnAWorkerAndAnswerTheirResult) {
  std::thread::id body_thread;
  auto producer_detail =
      [&](AppState&, const SyncDir& dir, const std::string& producer, std::optional<bool> show_hidden,
          const catalog::FilterRequest& filter,
          catalog::SyncFilter sync_filter) -> Result<std::vector<catalog::ProducerDetailObject>> {
    body_thread = std::this_thread::get_id();
    catalog::ProducerDetailObject object;
    // Packs each argument into one id so a single comparison covers them. The call below gives
    // /s|P|-|q|1: showHidden is left out and becomes a dash, search is q, and the synced filter
    // has the numeric value 1.
    object.object_id = dir + "|" + producer + "|" + (show_hidden ? (*show_hidden ? "t" : "f") : "-") + "|" +
                       filter.search + "|" + std::to_string(static_cast<int>(sync_filter));
    return std::vector<catalog::ProducerDetailObject>{object};
  };
  Dispatcher dispatcher(
      state_, {route("producer_detail", task, text,
                     {"syncDir", "producer", "showHidden", "filter", "syncFilter"}, producer_detail),
               route("read_app_config", quick, text, {},
                     [](AppState&) -> Result<std::optional<settings::AppConfig>> { return std::nullopt; })});

  // The filter comes as an array, read by position with search first, and syncFilter as an object
  // with the variant as its key and null as its content.
  auto answer =
      call(dispatcher, "producer_detail",
           R"({"syncDir":"/s","producer":"P","filter":["q",[],null,null],"syncFilter":{"synced":null}})");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_NE(body_thread, std::this_thread::get_id());
  EXPECT_TRUE(answer.json.starts_with(R"([{"objectId":"/s|P|-|q|1","name":"")")) << answer.json;

  // A command without arguments never looks at the argument object.
  auto config = call(dispatcher, "read_app_config", R"({"zzz":[1,2,{"x":null}],"syncDir":5})");
  EXPECT_TRUE(config.ok);
  EXPECT_EQ(config.json, "null");
}

TEST_F(DispatcherTest, HostileInputNeverCrashesAndAlwaysGetsAnAnswer) {
  Dispatcher dispatcher(
      state_,
      {route("read_sync_report", task, text, {"syncDir"},
             [](AppState&, const SyncDir& dir) -> Result<std::optional<sync::SyncReportSummary>> {
               return sync::SyncReportSummary{dir};
             }),
       route("producer_detail", task, text, {"syncDir", "producer", "showHidden", "filter", "syncFilter"},
             not_implemented<Result<std::vector<catalog::ProducerDetailObject>>, const SyncDir&,
                             const std::string&, std::optional<bool>, const catalog::FilterRequest&,
                             catalog::SyncFilter>)});

  // Texts built by the shell may carry bytes that are not UTF-8: answers replace them.
  CommandCall bad_text;
  Answers answers;
  bad_text.command = "read_sync_report";
  // Built directly instead of parsed from text, so the raw bytes do not have to pass the parser.
  // C3 opens a two-byte sequence, but 28 is an opening parenthesis and no continuation byte.
  bad_text.args = Json::object({{"syncDir", std::string("/s/\xC3\x28")}});
  bad_text.reply = answers.reply_for(0);
  ASSERT_TRUE(dispatcher.invoke(std::move(bad_text)));
  // The byte FF occurs nowhere in valid UTF-8 and names no sync filter. The call fails either way,
  // and the point is that its answer is still JSON.
  CommandCall bad_variant;
  bad_variant.command = "producer_detail";
  bad_variant.args = Json::object({{"syncDir", "/s"},
                                   {"producer", "p"},
                                   {"filter", Json::array({"", Json::array(), nullptr, nullptr})},
                                   {"syncFilter", std::string("\xFF")}});
  bad_variant.reply = answers.reply_for(1);
  ASSERT_TRUE(dispatcher.invoke(std::move(bad_variant)));
  auto received = answers.wait_for(2);
  ASSERT_EQ(received.size(), 2u);
  for (const auto& [index, answer] : received) {
    EXPECT_TRUE(parse_json(answer.json)) << index << ": " << answer.json;
  }

  // Duplicate keys keep one value; huge numbers and deep documents are read or refused cleanly.
  for (const char* args : {R"({"syncDir":"/a","syncDir":"/b"})", R"({"syncDir":1e308})",
                           R"({"syncDir":123456789012345678901234567890})", R"({"syncDir":-0.0})"}) {
    SCOPED_TRACE(args);
    auto answer = call(dispatcher, "read_sync_report", args);
    EXPECT_TRUE(parse_json(answer.json));
  }
  // The parser has to refuse 100000 nested arrays with an error instead of recursing until the
  // stack runs out, while the 200 levels further down are within its limit and sit under a key
  // that the command does not read.
  std::string deep(100000, '[');
  EXPECT_FALSE(parse_json(deep + std::string(100000, ']')));
  std::string nested = R"({"syncDir":"/s","x":)" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_TRUE(call(dispatcher, "read_sync_report", nested).ok);
}

TEST_F(DispatcherTest, AReplyThatThrowsDoesNotEscapeOrCauseASecondAnswer) {
  Dispatcher dispatcher(
      state_, {route("config_exists", quick, text, {}, [](AppState&) -> Result<bool> { return true; })});
  int calls = 0;
  CommandCall call;
  call.command = "config_exists";
  // Counts first, then throws. The reply wrapper marks the call answered before it calls out, so
  // neither the exception nor the wrapper's destructor leads to another answer.
  call.reply = [&](const CommandAnswer&) {
    ++calls;
    throw std::runtime_error("page gone");
  };
  // A quick command replies inside invoke, so an escaping exception would surface here.
  EXPECT_NO_THROW(EXPECT_TRUE(dispatcher.invoke(std::move(call))));
  EXPECT_EQ(calls, 1);
}

TEST_F(DispatcherTest, LongRunsInFlightLeaveTheWorkersToTheLibraryQueries) {
  // A pool of two workers, as on a two-core machine. Each long run waits until the test lets it
  // go; while all of them are in flight, the library queries must still be answered.
  Runtime runtime(2);
  auto state = testing::make_test_app_state(runtime);
  // Shared by the held bodies and the test, with both fields guarded by mutex: started counts
  // bodies that have begun, open lets them finish. Bodies hold it by reference, so they must be
  // done before it is destroyed.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t started = 0;
    bool open = false;
  } gate;
  // Five runs against two workers: if these ran on the workers, at most two could start and the
  // count below would not reach five.
  const std::vector<std::string_view> long_runs = {"execute_sync", "execute_refresh", "extract_from_archive",
                                                   "extract_and_drag", "reconcile_synced_files"};
  auto routes = failing_routes();
  for (auto& route : routes) {
    if (std::ranges::find(long_runs, route.name) == long_runs.end()) continue;
    route.run = [&gate, form = route.errors](AppState&, const CommandCall&) {
      std::unique_lock lock(gate.mutex);
      ++gate.started;
      gate.changed.notify_all();
      // Releases the mutex while waiting, which lets the next run count itself in. With the
      // predicate, a run that got here after the opening would pass straight through.
      gate.changed.wait(lock, [&] { return gate.open; });
      return failure_answer(form, "cancelled");
    };
  }
  Dispatcher dispatcher(state, routes);
  Answers answers;
  for (std::size_t i = 0; i < long_runs.size(); ++i) {
    ASSERT_TRUE(dispatcher.invoke(make_call(std::string(long_runs[i]), "{}", answers.reply_for(i))));
  }
  {
    std::unique_lock lock(gate.mutex);
    EXPECT_TRUE(gate.changed.wait_for(lock, 30s, [&] { return gate.started == long_runs.size(); }))
        << gate.started << " of the long runs started";
  }
  // Long runs own answer indexes 0 to 4, so the four queries get 5 to 8.
  const std::size_t first_query = long_runs.size();
  const std::vector<std::string> queries = {"library_stats", "filtered_producers", "producer_detail",
                                            "read_synced_files"};
  for (std::size_t i = 0; i < queries.size(); ++i) {
    ASSERT_TRUE(dispatcher.invoke(make_call(queries[i], "{}", answers.reply_for(first_query + i))));
  }
  // Any four answers would end this wait, so the checks after it establish which calls they belong
  // to.
  answers.wait_for(queries.size());
  for (std::size_t i = 0; i < queries.size(); ++i) EXPECT_TRUE(answers.has(first_query + i)) << queries[i];
  for (std::size_t i = 0; i < long_runs.size(); ++i) EXPECT_FALSE(answers.has(i)) << long_runs[i];
  {
    // The woken bodies need this mutex to return from their wait, so the lock ends with this
    // block, before the test waits for the answers.
    std::lock_guard lock(gate.mutex);
    gate.open = true;
    gate.changed.notify_all();
  }
  EXPECT_EQ(answers.wait_for(long_runs.size() + queries.size()).size(), long_runs.size() + queries.size());
}

}  // namespace
}  // namespace qb::shell
