/*
 * Tests how the configuration is parsed, formatted, stored and located. The first tests work on
 * text alone; those on ConfigFileTest go through real files in a test home, and the last ones vary
 * HOME and XDG_CONFIG_HOME. Results have two layers throughout: the outer one says whether reading
 * worked, the inner optional whether the content is a configuration. Configurations are mostly
 * compared by their formatted text, which covers each contract member at once.
 */
#include "settings/app_config_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "settings/config_path.hpp"
#include "settings/scoped_test_home.hpp"

namespace qb::settings {
namespace {

using testing::ScopedEnv;
using testing::ScopedTestHome;

// What a version-1 file holding only a sync folder reads as.
AppConfig defaults() {
  // The numbers repeat the reader's defaults, so changing one there fails these tests until both
  // agree. The version stays at the struct's initial 1, while the reader's own fallback is 0.
  AppConfig config;
  config.sync_dir = "/sync";
  config.concurrency = 6;
  config.retries = 3;
  config.request_timeout_ms = 25000;
  config.archive_jitter_ms = 0;
  return config;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  // The mask drops the file type and keeps the permission, set-id and sticky bits. For a missing
  // path info stays zeroed and the result is 0, which matches none of the expected modes.
  return info.st_mode & 07777;
}

TEST(ParseAppConfig, TakesValuesInRangeAndDefaultsEveryOtherField) {
  struct Case {
    const char* why;
    std::string members;  // added to {"version":1,"syncDir":"/sync"}
    // Turns the defaults into the expected result. An empty body says that the stored value is
    // dropped and the default stays, as for concurrency 24, which reads as 6.
    std::function<void(AppConfig&)> expect;
  };
  const Case cases[] = {
      {"bounds of concurrency are inclusive", R"("concurrency":23)", [](auto& c) { c.concurrency = 23; }},
      {"lowest concurrency", R"("concurrency":1)", [](auto& c) { c.concurrency = 1; }},
      // zero downloads in flight would stall every sync
      {"concurrency 0", R"("concurrency":0)", [](auto&) {}},
      {"concurrency above the limit", R"("concurrency":24)", [](auto&) {}},
      {"negative concurrency", R"("concurrency":-1)", [](auto&) {}},
      {"number in a string is not a number", R"("concurrency":"6")", [](auto&) {}},
      {"a fraction is not an integer", R"("concurrency":7.0)", [](auto&) {}},
      // a value past 64 bits must not wrap into range
      {"integer past int64", R"("concurrency":18446744073709551617)", [](auto&) {}},
      {"unsigned past int64", R"("requestTimeoutMs":9223372036854775808)", [](auto&) {}},
      {"largest int64 time-out", R"("requestTimeoutMs":9223372036854775807)",
       [](auto& c) { c.request_timeout_ms = 9223372036854775807; }},
      {"retries 0", R"("retries":0)", [](auto& c) { c.retries = 0; }},
      {"retries 10", R"("retries":10)", [](auto& c) { c.retries = 10; }},
      {"retries 11", R"("retries":11)", [](auto&) {}},
      {"retries -1", R"("retries":-1)", [](auto&) {}},
      {"time-out 0", R"("requestTimeoutMs":0)", [](auto&) {}},
      {"negative time-out", R"("requestTimeoutMs":-5)", [](auto&) {}},
      {"time-out 1", R"("requestTimeoutMs":1)", [](auto& c) { c.request_timeout_ms = 1; }},
      {"negative jitter", R"("archiveJitterMs":-1)", [](auto&) {}},
      {"jitter", R"("archiveJitterMs":1500)", [](auto& c) { c.archive_jitter_ms = 1500; }},
      {"consent granted", R"("telemetryConsent":"granted")",
       [](auto& c) { c.telemetry_consent = TelemetryConsent::granted; }},
      {"consent in object form", R"("telemetryConsent":{"denied":null})",
       [](auto& c) { c.telemetry_consent = TelemetryConsent::denied; }},
      // only the exact lower-case words are answers
      {"consent in capitals", R"("telemetryConsent":"GRANTED")", [](auto&) {}},
      {"consent as boolean", R"("telemetryConsent":true)", [](auto&) {}},
      {"consent null", R"("telemetryConsent":null)", [](auto&) {}},
      {"object form with a value", R"("telemetryConsent":{"denied":1})", [](auto&) {}},
      {"object form with two keys", R"("telemetryConsent":{"denied":null,"granted":null})", [](auto&) {}},
      {"clear cache true", R"("clearCacheOnExit":true)", [](auto& c) { c.clear_cache_on_exit = true; }},
      {"clear cache as string", R"("clearCacheOnExit":"true")", [](auto&) {}},
      {"credentials null is none", R"("credentials":null)", [](auto&) {}},
      {"credentials kept whole", R"("credentials":{"password":"p","email":"e"})",
       [](auto& c) {
         // The keys stand in another order than in the text above. Json objects sort their keys,
         // so both sides format alike.
         c.credentials = Json{{"email", "e"}, {"password", "p"}};
       }},
      {"unknown keys ignored", R"("theme":"dark","concurrency":4)", [](auto& c) { c.concurrency = 4; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The fixed part ends in a comma, so each case has to bring at least one member; without one
    // the text would end in ",}" and fail as JSON.
    auto parsed = parse_app_config(R"({"version":1,"syncDir":"/sync",)" + c.members + "}");
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // A bad optional field costs only that field: the document must still count as a
    // configuration.
    ASSERT_TRUE(parsed->has_value());
    AppConfig expected = defaults();
    c.expect(expected);
    EXPECT_EQ(format_app_config(**parsed), format_app_config(expected));
  }
}

// These texts are valid JSON, so the outer result has to succeed and the inner one be empty. An
// error here would make a foreign document look like a damaged file.
TEST(ParseAppConfig, AnswersNothingForDocumentsThatAreNoConfiguration) {
  const std::pair<const char*, const char*> cases[] = {
      {"empty object", "{}"},
      {"array", R"([1,"/sync"])"},
      {"string", R"("config")"},
      {"null", "null"},
      {"version 2", R"({"version":2,"syncDir":"/sync"})"},
      // 1.0 and 1e0 equal 1 but are not the integer 1
      {"version 1.0", R"({"version":1.0,"syncDir":"/sync"})"},
      {"version 1e0", R"({"version":1e0,"syncDir":"/sync"})"},
      {"version as string", R"({"version":"1","syncDir":"/sync"})"},
      {"no version", R"({"syncDir":"/sync"})"},
      {"no syncDir", R"({"version":1})"},
      {"syncDir not a string", R"({"version":1,"syncDir":["/sync"]})"},
  };
  for (const auto& [why, text] : cases) {
    SCOPED_TRACE(why);
    auto parsed = parse_app_config(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_FALSE(parsed->has_value());
  }
  // The reader asks for a string under syncDir and does not judge its content, so an empty one
  // still makes a configuration.
  auto empty_sync_dir = parse_app_config(R"({"version":1,"syncDir":""})");
  ASSERT_TRUE(empty_sync_dir.has_value() && empty_sync_dir->has_value());
  EXPECT_EQ((*empty_sync_dir)->sync_dir, "");
}

TEST(FormatAppConfig, WritesSortedKeysIndentedTwoSpacesWithoutFinalLineFeed) {
  AppConfig config = defaults();
  config.sync_dir = "/home/u/Models \"3D\"";
  // Keys are out of order at several depths ("z" before "a", "y" before "b", "d" before "c"), so
  // sorting only the top level would fail. The empty array and object show that empty containers
  // stay on one line.
  config.credentials = Json::parse(R"({"z":[],"a":{"y":{},"b":[1,{"d":null,"c":true}]}})");
  config.telemetry_consent = TelemetryConsent::denied;
  EXPECT_EQ(format_app_config(config),
            "{\n"
            "  \"archiveJitterMs\": 0,\n"
            "  \"clearCacheOnExit\": false,\n"
            "  \"concurrency\": 6,\n"
            "  \"credentials\": {\n"
            "    \"a\": {\n"
            "      \"b\": [\n"
            "        1,\n"
            "        {\n"
            "          \"c\": true,\n"
            "          \"d\": null\n"
            "        }\n"
            "      ],\n"
            "      \"y\": {}\n"
            "    },\n"
            "    \"z\": []\n"
            "  },\n"
            "  \"requestTimeoutMs\": 25000,\n"
            "  \"retries\": 3,\n"
            "  \"syncDir\": \"/home/u/Models \\\"3D\\\"\",\n"
            "  \"telemetryConsent\": \"denied\",\n"
            "  \"version\": 1\n"
            "}");
}

// GoogleTest builds a new fixture for each test, so each gets its own ScopedTestHome.
// NoFileIsNoConfiguration depends on that home starting without a configuration.
class ConfigFileTest : public ::testing::Test {
 protected:
  ScopedTestHome home_;
};

TEST_F(ConfigFileTest, WriteThenReadRoundTripsAndKeepsTheFilePrivate) {
  AppConfig config = defaults();
  config.sync_dir = "/data/Modelle äöü";
  // Concurrency 23, retries 0 and time-out 1 sit exactly on their limits. A limit that became
  // exclusive would turn them into 6, 3 and 25000 on the way back.
  config.concurrency = 23;
  config.retries = 0;
  config.request_timeout_ms = 1;
  config.archive_jitter_ms = 250;
  config.telemetry_consent = TelemetryConsent::granted;
  config.clear_cache_on_exit = true;
  ASSERT_TRUE(write_app_config(config).has_value());

  auto read = read_app_config();
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ(format_app_config(**read), format_app_config(config));
  // Compares the stored bytes themselves, so an added final line feed would show here even though
  // the parser would accept it.
  EXPECT_EQ(home_.read_config(), format_app_config(config));
  EXPECT_EQ(mode_of(home_.config_file()), 0600u);
  EXPECT_EQ(mode_of(home_.config_folder()), 0700u);
  // The text first goes to this temporary name and then replaces the target; after a successful
  // write the name must be gone.
  EXPECT_FALSE(std::filesystem::exists(home_.config_folder() / "config.json.tmp"));
  EXPECT_EQ(config_exists(), Result<bool>(true));
}

TEST_F(ConfigFileTest, LimitsApplyWhenReadNotWhenWritten) {
  AppConfig config = defaults();
  config.concurrency = 99;
  // The write reads its own text back but only asks whether that fails, not whether values were
  // replaced. So 99 passes, stays in the file, and becomes the default 6 at the next read.
  ASSERT_TRUE(write_app_config(config).has_value());
  EXPECT_NE(home_.read_config().find("\"concurrency\": 99"), std::string::npos);
  auto read = read_app_config();
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ((*read)->concurrency, 6);
}

TEST_F(ConfigFileTest, NarrowsAnExistingFolderAndLeftoverTemporaryFile) {
  // The modes are set with chmod after creation, because the umask would otherwise decide what the
  // folder and the file start with.
  std::filesystem::create_directories(home_.config_folder());
  ::chmod(home_.config_folder().c_str(), 0755);
  const auto temp = home_.config_folder() / "config.json.tmp";
  std::ofstream(temp) << "half a config from a write that failed earlier, and longer than the next one";
  ::chmod(temp.c_str(), 0644);

  ASSERT_TRUE(write_app_config(defaults()).has_value());
  // The folder already existed, so a mode given only at creation would have left it at 0755.
  EXPECT_EQ(mode_of(home_.config_folder()), 0700u);
  // The leftover's 0644 must not travel to the target when the temporary file takes its place.
  EXPECT_EQ(mode_of(home_.config_file()), 0600u);
  EXPECT_EQ(home_.read_config(), format_app_config(defaults()));
}

TEST_F(ConfigFileTest, FailedWriteLeavesThePreviousFileWhole) {
  AppConfig good = defaults();
  good.sync_dir = "/good";
  ASSERT_TRUE(write_app_config(good).has_value());
  const std::string before = home_.read_config();
  AppConfig next = defaults();
  // Differs from the stored "/good", so a write that got through would change the text compared
  // below.
  next.sync_dir = "/next";

  struct Case {
    const char* why;
    std::function<void(const std::filesystem::path& temp)> arrange;
  };
  // Lies outside the configuration folder and is declared before the cases, because the link case
  // captures it by reference and the check after the loop reads it.
  const auto outside = home_.root() / "outside";
  const Case cases[] = {
      // the temporary name is taken by something that cannot be written
      {"temporary name is a folder", [](auto& temp) { std::filesystem::create_directories(temp / "x"); }},
      // a planted link must not redirect the write to another file
      {"temporary name is a symbolic link",
       [&](auto& temp) {
         // The link's target gets known content first, so a write that followed the link would be
         // visible in it.
         std::ofstream(outside) << "untouched";
         std::filesystem::create_symlink(outside, temp);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto temp = home_.config_folder() / "config.json.tmp";
    c.arrange(temp);
    auto written = write_app_config(next);
    ASSERT_FALSE(written.has_value());
    EXPECT_FALSE(written.error().empty());
    EXPECT_EQ(home_.read_config(), before);
    // Frees the name for the next case. For a link, remove_all deletes the link and not its
    // target, so the outside file survives for the last check.
    std::filesystem::remove_all(temp);
  }
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "untouched");
}

TEST_F(ConfigFileTest, RefusesToWriteWhatTheReaderWouldRefuseAndKeepsTheFile) {
  AppConfig good = defaults();
  good.sync_dir = "/good";
  ASSERT_TRUE(write_app_config(good).has_value());
  const std::string before = home_.read_config();

  // Small as an argument, but indented line by line it grows past the reader's limit.
  Json wide = Json::array();
  // Each item is 61 nested arrays, 122 bytes when compact, so 300 of them take about 37 KB.
  // Indented, each bracket but the innermost pair gets a line with up to 122 leading spaces, and
  // the text grows to about 2.4 million bytes, past the limit of 1048576.
  for (int i = 0; i < 300; ++i) {
    Json nested = Json::array();
    for (int depth = 0; depth < 60; ++depth) nested = Json::array({std::move(nested)});
    wide.push_back(std::move(nested));
  }
  ASSERT_LT(to_compact(wide).size(), 64u * 1024);
  // One level below the parser's limit as an argument, one level too deep inside the file.
  Json deep = Json::array();
  // The starting array is already one level, so the loop ends at exactly kMaxJsonDepth levels. The
  // configuration object around credentials adds the level that is too many.
  for (int depth = 1; depth < kMaxJsonDepth; ++depth) deep = Json::array({std::move(deep)});
  ASSERT_TRUE(parse_json(to_compact(deep)).has_value());

  struct Case {
    const char* why;
    Json credentials;
    std::string error_start;
  };
  const Case cases[] = {
      {"too large once written", wide,
       "the configuration is not written: it would be larger than 1048576 bytes"},
      {"too deep once written", deep,
       "the configuration is not written: it could not be read back: JSON nested"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    AppConfig next = defaults();
    next.credentials = c.credentials;
    // The size is checked before the text is read back, so the deep value reaches the second check
    // only because its indented text stays under the size limit.
    auto written = write_app_config(next);
    ASSERT_FALSE(written.has_value());
    // Only the start is compared, since the read-back message goes on with the JSON reader's own
    // detail.
    EXPECT_TRUE(written.error().starts_with(c.error_start)) << written.error();
    EXPECT_EQ(home_.read_config(), before);
  }
  auto read = read_app_config();
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ((*read)->sync_dir, "/good");
}

TEST_F(ConfigFileTest, AFailedWriteLeavesNoTemporaryFileBehind) {
  // The target's name is taken by a folder: the rename fails after the temporary file was written.
  std::filesystem::create_directories(home_.config_file() / "x");
  // The write does not look at what occupies the target beforehand, so this failure comes from the
  // replacing step, after the folder and size checks have passed.
  auto written = write_app_config(defaults());
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(std::filesystem::is_directory(home_.config_file() / "x"));
  EXPECT_FALSE(std::filesystem::exists(home_.config_folder() / "config.json.tmp"));
}

TEST_F(ConfigFileTest, WriteFailsWhenTheFolderCannotBeMade) {
  // a file where the .config folder belongs
  std::ofstream(home_.home() / ".config") << "";
  auto written = write_app_config(defaults());
  ASSERT_FALSE(written.has_value());
  // This is the system's text for ENOTDIR. The error from creating the folder is handed on without
  // a prefix, before a temporary file is attempted.
  EXPECT_EQ(written.error(), "Not a directory");
}

TEST_F(ConfigFileTest, UnreadableOrMalformedFilesFailWithTheReadersText) {
  struct Case {
    const char* why;
    std::string text;
    std::string error_start;
  };
  // The byte C3 opens a two-byte UTF-8 sequence that 28 cannot continue. The oversized text adds 2
  // << 20 = 2097152 spaces, twice the limit; trailing spaces are valid JSON, so nothing but the
  // size can refuse it. The nested text is also unclosed, so the expected message shows that the
  // depth is noticed before the missing end.
  const Case cases[] = {
      {"empty file", "", "[json.exception.parse_error.101]"},
      {"truncated", R"({"version":1,"syncDir":"/sy)", "[json.exception.parse_error.101]"},
      {"corrupt", "{\"version\":1,,}", "[json.exception.parse_error.101]"},
      {"not UTF-8", "{\"version\":1,\"syncDir\":\"\xC3\x28\"}", "config.json is not valid UTF-8 text"},
      // a huge file is refused before it is read into memory whole
      {"oversized", "{\"version\":1,\"syncDir\":\"/s\"}" + std::string(2 << 20, ' '),
       "config.json is larger than 1048576 bytes"},
      // nesting deep enough to exhaust the parser's stack
      {"deeply nested", "{\"credentials\":" + std::string(100000, '['), "JSON nested deeper than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    home_.write_config(c.text);
    auto read = read_app_config();
    ASSERT_FALSE(read.has_value());
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(read.error().rfind(c.error_start, 0), 0u) << read.error();
    EXPECT_EQ(home_.read_config(), c.text);
    // config_exists asks stat alone and never opens the file, so content that cannot be read still
    // counts as existing.
    EXPECT_EQ(config_exists(), Result<bool>(true));
  }
}

TEST_F(ConfigFileTest, AFolderAtThePathExistsButCannotBeRead) {
  // Makes a folder named like the configuration file itself, not just its parent.
  std::filesystem::create_directories(home_.config_file());
  EXPECT_EQ(config_exists(), Result<bool>(true));
  auto read = read_app_config();
  ASSERT_FALSE(read.has_value());
  // stat succeeds on a folder, so read_app_config gets past its check for a missing file and fails
  // in the reading step, with the system's text for EISDIR.
  EXPECT_EQ(read.error(), "Is a directory");
}

TEST_F(ConfigFileTest, NoFileIsNoConfiguration) {
  EXPECT_EQ(config_exists(), Result<bool>(false));
  auto read = read_app_config();
  // A missing file is a success with nothing in it, so callers can tell a first start from a
  // failed read.
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->has_value());
  // Asking and reading must leave no trace: the folder is created by a write alone.
  EXPECT_FALSE(std::filesystem::exists(home_.home() / ".config"));
}

TEST_F(ConfigFileTest, AFileThatIsNoConfigurationStillExists) {
  // Another version reads as nothing although the file is there, so an empty read does not mean
  // that the path is free; config_exists tells the two apart.
  home_.write_config(R"({"version":2,"syncDir":"/sync"})");
  EXPECT_EQ(config_exists(), Result<bool>(true));
  auto read = read_app_config();
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->has_value());
}

TEST(ConfigWithoutHome, EveryCommandFails) {
  const std::optional<std::string> homes[] = {
      std::nullopt,
      "/h\xFF",
      // relative to wherever the process happens to be started
      "",
      "home/user",
  };
  for (const auto& home : homes) {
    SCOPED_TRACE(home ? *home : "unset");
    ScopedEnv env("HOME", home);
    // An absolute XDG_CONFIG_HOME is enough without HOME. Left set by the surrounding environment,
    // it would yield a path, and the write below would go to that real location.
    ScopedEnv no_config_home("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(config_exists(), Result<bool>(fail("cannot_determine_home_dir")));
    EXPECT_EQ(read_app_config().error(), "cannot_determine_home_dir");
    // The write formats and checks its text before it looks for the path, so it needs a
    // configuration that passes those checks to reach this error.
    EXPECT_EQ(write_app_config(defaults()).error(), "cannot_determine_home_dir");
  }
}

TEST(ConfigPath, FollowsTheBaseDirectoryRules) {
  struct Case {
    const char* name;
    std::optional<std::string> config_home;
    std::optional<std::string> home;
    // Empty when neither variable gives a usable base folder.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME first", "/xdg", "/home/u", "/xdg/quillbox/config.json"},
      {"XDG_CONFIG_HOME without HOME", "/xdg", std::nullopt, "/xdg/quillbox/config.json"},
      {"unset: under HOME", std::nullopt, "/home/u", "/home/u/.config/quillbox/config.json"},
      {"empty: under HOME", "", "/home/u", "/home/u/.config/quillbox/config.json"},
      {"relative: ignored", "xdg", "/home/u", "/home/u/.config/quillbox/config.json"},
      {"not UTF-8: ignored", "/x\xFF", "/home/u", "/home/u/.config/quillbox/config.json"},
      {"relative and no HOME", "xdg", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are controlled in each case, so the values of the machine running the test
    // cannot decide the outcome.
    ScopedEnv config_home("XDG_CONFIG_HOME", c.config_home);
    ScopedEnv home("HOME", c.home);
    const auto path = config_file_path();
    // Turns the path into an optional string, so that a missing path compares equal to an empty
    // expectation.
    EXPECT_EQ(path ? std::optional<std::string>(path->string()) : std::nullopt, c.expected);
  }
}

TEST(ConfigPath, AWriteAndAReadUseXdgConfigHome) {
  ScopedTestHome home;
  const auto config_home = home.root() / "xdg";
  // Declared after the test home, so this setting is applied last and, as destructors run in
  // reverse, ends first.
  ScopedEnv env("XDG_CONFIG_HOME", config_home.string());
  ASSERT_TRUE(write_app_config(defaults()));
  EXPECT_TRUE(std::filesystem::is_regular_file(config_home / "quillbox" / "config.json"));
  // The place under HOME must stay empty, which shows that the write moved to the other folder
  // instead of storing two copies.
  EXPECT_FALSE(std::filesystem::exists(home.config_file()));
  EXPECT_EQ(config_exists(), Result<bool>(true));
}

}  // namespace
}  // namespace qb::settings
