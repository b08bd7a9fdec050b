/*
 * Runs extraction against archives built in a temporary sync folder and checks the returned path,
 * the bytes on disk, the error text and the files left behind. The fixture owns one archive path,
 * so a test changes the archive by writing that file again. Requests are turned into a lookup name
 * and a cache destination before extraction, and the tests then read the cache directly. Since a
 * copy not older than the archive is reused, tests that need a fresh extraction clear the cache or
 * move the archive's modification time.
 */
#include "archives/extract_zip_entry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <thread>

#include "archives/entry_path.hpp"
#include "testing/temp_dir.hpp"
#include "zip/served_entries.hpp"
#include "zip/zip_fixture.hpp"

namespace qb::archives {
namespace testing = zip::testing;
namespace {

using testing::files_below;
using testing::FixtureEntry;
using testing::read_file;
using testing::write_file;

class ExtractZipEntry : public ::testing::Test {
 protected:
  // Has to stay declared before `archive`, whose initialiser calls `sync.path()`; members are
  // initialised in declaration order.
  qb::testing::TempDir sync;
  std::filesystem::path archive = sync.path() / "P" / "Pack" / "a.zip";

  void make_archive(const std::vector<FixtureEntry>& entries) {
    write_file(archive, testing::zip_bytes(entries));
  }

  Result<std::filesystem::path> extract(const std::string& entry) {
    ExtractRequest request{archive.string(), entry, "P", "O", "a.zip"};
    auto lookup = entry_lookup_name(entry);
    // A name that the lookup refuses still needs some destination, so "x" fills in. The refusal
    // the tests then see comes from `extract_zip_entry` itself, not from this helper.
    CacheDestination destination = cache_destination(request, lookup ? *lookup : std::string("x"));
    return extract_zip_entry(archive, entry, sync.path(), destination);
  }

  std::filesystem::path cache() const { return sync.path() / ".qb" / "extracted"; }

  // The archive's modification time moved by `seconds` from now.
  void touch_archive(int seconds) {
    struct utimbuf times {};
    // A negative offset makes the archive older than a copy written now, which allows reuse; a
    // positive one makes it newer, which forces extraction.
    times.actime = times.modtime = ::time(nullptr) + seconds;
    ::utime(archive.c_str(), &times);
  }
};

// Every path the archive listing gives is extractable by that very text, and gives the bytes of
// the entry the listing sized; what extraction would refuse is not listed.
TEST_F(ExtractZipEntry, EveryListedPathExtractsTheListedEntry) {
  using testing::file;
  // Each inner list is one archive, and the position of an entry in it matters: the check below
  // uses the served index to find the expected bytes.
  const std::vector<std::vector<FixtureEntry>> archives = {
      {file("./dot/x.stl", "dot"), file(".", "only a dot"), file("./", "a folder"), file("./.", "dots"),
       file("a/./b.stl", "inner dot")},
      {file("//double//y.stl", "double"), file("back\\slash\\z.stl", "back"), file("/abs.stl", "abs"),
       file("C:\\drive.stl", "drive"), file("\\\\", "separators")},
      {file("./dup.stl", "first by path"), file("dup.stl", "stored exactly"), file("dup.stl", "a later copy"),
       file("twice.stl", "one"), file("twice.stl", "two")},
      {file("../up.stl", "up"), file("a/../evil.stl", "evil"), file("..", "dotdot"),
       file("lock.stl", "locked").flagged_encrypted(), file("ok/...", "three dots")},
      {file(std::string(256, 'n'), "too long")},
      // a file and a folder of one name: the folder's files are listed, either way round
      {file("x", "file x"), file("x/y.stl", "below x"), file("x\\z/w.stl", "deeper")},
      {file("./x/y.stl", "below x"), file("x", "file x"), file("xx", "a longer name")},
  };
  // Counts across all archives, because the loop below checks only what is listed: an empty
  // listing would pass it without a single extraction.
  std::size_t listed_total = 0;
  for (std::size_t a = 0; a < archives.size(); ++a) {
    SCOPED_TRACE("archive " + std::to_string(a));
    // "x/y.stl" occurs in two of the archives and maps to one cache path, so a copy left by the
    // earlier archive must not answer for the later one.
    std::filesystem::remove_all(cache());
    make_archive(archives[a]);
    auto reader = zip::open_zip_archive(archive.string());
    ASSERT_TRUE(reader) << reader.error().text;
    for (const auto& served : zip::served_entries(**reader)) {
      SCOPED_TRACE(served.path);
      ++listed_total;
      auto path = extract(served.path);
      ASSERT_TRUE(path) << path.error();
      // Comparing by index, not by name, tells duplicates apart: "twice.stl" is stored with "one"
      // and with "two", and the bytes must be those of the entry the listing chose.
      EXPECT_EQ(read_file(*path), archives[a][served.entry->index].data);
    }
  }
  // By archive: 2 + 3 + 2 + 1 + 0 + 2 + 2 = 12. The zero is the 256-character name.
  EXPECT_EQ(listed_total, 12u)
      << "dot/x.stl a/b.stl | double/y.stl back/slash/z.stl abs.stl | "
         "dup.stl twice.stl | ok/... | x/y.stl x/z/w.stl | x/y.stl xx and nothing else";

  // The file left out is refused by name, also once its folder is in the cache, and the folder's
  // files still extract after the refusal.
  ASSERT_TRUE(extract("x/y.stl"));
  auto refused = extract("x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "entry refused 'x': the archive also holds a folder of that name");
  std::filesystem::remove_all(cache());
  EXPECT_FALSE(extract("./x")) << "refused before anything is in the cache too";
  auto below = extract("x/y.stl");
  ASSERT_TRUE(below) << below.error();
  EXPECT_EQ(read_file(*below), "below x");
}

TEST_F(ExtractZipEntry, WritesTheEntrysBytesAsAPlainFileAtItsCachePath) {
  const std::string model(300000, 's');
  // 0100755 marks a regular file with execute bits, so a mode carried over from the archive would
  // show up in the 0644 check below.
  make_archive({testing::file("STL/model.stl", model).deflated().with_mode(0100755),
                testing::file("readme.txt", "hello")});
  auto path = extract("STL/model.stl");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, cache() / "P" / "O" / "a.zip" / "STL" / "model.stl");
  EXPECT_EQ(read_file(*path), model);
  struct stat info {};
  // `lstat` does not follow links, so a link at the destination could not pass as the regular file
  // it points to.
  ASSERT_EQ(::lstat(path->c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // The mask 07777 keeps the set-user, set-group and sticky bits as well, so none of those may be
  // set either.
  EXPECT_EQ(info.st_mode & 07777, 0644u) << "no mode bits from the archive";
  EXPECT_EQ(files_below(cache()), std::vector<std::string>{"P/O/a.zip/STL/model.stl"})
      << "no temporary file left";
}

TEST_F(ExtractZipEntry, ReusesACopyNotOlderThanTheArchiveAndExtractsAgainAfterANewerOne) {
  make_archive({testing::file("m.stl", "first")});
  // Puts the archive 100 seconds into the past, so the copy extracted next is clearly newer and
  // the result does not hang on timestamp resolution.
  touch_archive(-100);
  ASSERT_TRUE(extract("m.stl"));

  // The archive is not opened for a reuse: garbage with an old time still answers the copy.
  write_file(archive, "not a zip");
  // Writing the garbage gave the archive a current time. Without moving it back it could count as
  // newer than the copy, be opened and fail.
  touch_archive(-100);
  auto reused = extract("m.stl");
  ASSERT_TRUE(reused) << reused.error();
  EXPECT_EQ(read_file(*reused), "first");

  make_archive({testing::file("m.stl", "second")});
  // A time 100 seconds ahead is newer than the cached copy however quickly the test runs.
  touch_archive(100);
  auto again = extract("m.stl");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_file(*again), "second");
}

TEST_F(ExtractZipEntry, FindsNamesStoredInOtherFormsAndTakesTheFirstOfDuplicates) {
  make_archive({testing::file("dup.stl", "one"), testing::file("dup.stl", "two"),
                testing::file("win\\nested\\part.obj", "backslashed"), testing::file("folder/", "")});
  struct Case {
    std::string entry, bytes;
  } cases[] = {
      {"dup.stl", "one"}, {"win/nested/part.obj", "backslashed"}, {"./win//nested/part.obj", "backslashed"}};
  // The last request differs from the stored name in three ways, a leading "./", a doubled slash
  // and the slash direction, and still has to reach the same entry.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    auto path = extract(c.entry);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(read_file(*path), c.bytes);
  }
  // The archive stores "folder/", so the name does exist, but only as a folder.
  auto folder = extract("folder");
  ASSERT_FALSE(folder) << "a folder entry is no file";
  EXPECT_TRUE(folder.error().starts_with("entry not found 'folder': ")) << folder.error();
}

TEST_F(ExtractZipEntry, HostileArchivesAndRequestsNeverWriteOutsideTheCacheNorLeaveAPartialFile) {
  // Incompressible, so the entry's data is as large as the entry.
  std::string big(200000, '\0');
  std::uint32_t seed = 7;
  // A fixed seed gives the same bytes on every run. The unsigned 32-bit arithmetic wraps by
  // definition, and the top byte is taken because the low bits of such a generator repeat quickly.
  // The first step gives 3429651764, whose top byte is 204.
  for (char& c : big) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
  std::string truncated = testing::zip_bytes({testing::file("t.stl", big).deflated()});
  // Copied while the archive is still whole; the truncation below must come after this line.
  std::string cut_data = truncated;
  // A ZIP local header has 30 fixed bytes, followed here by the 5-byte name "t.stl", so offset 40
  // lies beyond the name and the entry can still be found by it.
  for (std::size_t i = 40; i < 5000; ++i) cut_data[i] = 'x';  // the directory survives, the data does not
  // The central directory sits at the end of a ZIP file, so dropping the second half removes it
  // and reading the archive fails before any entry is looked up.
  truncated.resize(truncated.size() / 2);

  struct Case {
    std::string name;
    std::string archive_bytes;
    // May contain a zero byte. The "nul" case passes the length 3 explicitly; without it the text
    // would end after "a", a name its archive really holds.
    std::string entry;
    // Only the start of the error is compared. It also tells the stage that failed: "read archive:
    // " for the archive as a whole, "extract: " once the entry has been found. In the "huge
    // declared" case the number is 2 to the power of 60, and 4 GiB is one more than a 32-bit size
    // field can hold.
    std::string error_prefix;
  } cases[] = {
      {"traversal", testing::zip_bytes({testing::file("../evil", "x")}), "../evil",
       "path traversal in zip entry rejected: ../evil"},
      {"absolute", testing::zip_bytes({testing::file("/etc/evil", "x")}), "/etc/evil",
       "absolute zip entry path rejected: /etc/evil"},
      {"drive", testing::zip_bytes({testing::file("C:\\evil", "x")}), "C:\\evil",
       "absolute zip entry path rejected: C:\\evil"},
      {"nul", testing::zip_bytes({testing::file("a", "x")}), std::string("a\0b", 3),
       "absolute zip entry path rejected: "},
      {"long name", testing::zip_bytes({testing::file(std::string(300, 'n'), "x")}), std::string(300, 'n'),
       "zip entry name too long: "},
      {"missing", testing::zip_bytes({testing::file("a", "x")}), "STL/missing.stl",
       "entry not found 'STL/missing.stl': "},
      {"encrypted", testing::zip_bytes({testing::file("secret.stl", "x").flagged_encrypted()}), "secret.stl",
       "entry not found 'secret.stl': "},
      {"not a zip", "PK\x03\x04 but nothing more", "a", "read archive: "},
      {"truncated", truncated, "t.stl", "read archive: "},
      {"cut data", cut_data, "t.stl", "extract: "},
      {"size lies low", testing::zip_bytes({testing::file("bomb", big).deflated().declaring(10)}), "bomb",
       "extract: "},
      {"huge declared",
       testing::zip_bytes({testing::file("huge", "x").deflated().declaring(std::uint64_t{1} << 60)}), "huge",
       "extract: not enough free space: the entry needs 1152921504606846976 bytes"},
      {"4 GiB declared",
       testing::zip_bytes({testing::file("four", "x").deflated().declaring(std::uint64_t{4} << 30)}), "four",
       "extract: "},
  };
  // The cases share one cache without clearing it, which works because each must leave it without
  // files; a leftover fails the case that made it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(archive, c.archive_bytes);
    auto path = extract(c.entry);
    ASSERT_FALSE(path) << *path;
    EXPECT_TRUE(path.error().starts_with(c.error_prefix)) << path.error();
    EXPECT_EQ(files_below(cache()), std::vector<std::string>{}) << "nothing in the cache";
    EXPECT_EQ(files_below(sync.path()), std::vector<std::string>{"P/Pack/a.zip"}) << "nothing anywhere else";
  }
  // "../evil" joined to the sync folder itself would land here, outside what the listing above
  // covers. Joined to a folder deeper in the cache it would stay in the sync folder and be caught
  // by that listing.
  EXPECT_FALSE(std::filesystem::exists(sync.path().parent_path() / "evil"));
}

TEST_F(ExtractZipEntry, LinkEntriesBecomePlainFilesHoldingTheirText) {
  // 0120777 is the Unix mode of a symbolic link, and a ZIP stores the link's target as the entry's
  // data. Honouring the mode would create a link to that target.
  make_archive({testing::file("link.stl", "/etc/passwd").with_mode(0120777)});
  auto path = extract("link.stl");
  ASSERT_TRUE(path) << path.error();
  EXPECT_FALSE(std::filesystem::is_symlink(*path));
  EXPECT_EQ(read_file(*path), "/etc/passwd");
}

TEST_F(ExtractZipEntry, RefusesALinkPlantedInTheCachePath) {
  qb::testing::TempDir elsewhere;
  make_archive({testing::file("STL/model.stl", "x")});
  struct Case {
    std::string name;
    // The link replaces one folder on the way to the destination, at a different depth in each
    // case, so a check of the first or last folder alone would not pass them all.
    std::filesystem::path link;
  } cases[] = {
      {"metadata folder", sync.path() / ".qb"},
      {"cache root", cache()},
      {"object folder", cache() / "P" / "O"},
      {"entry folder", cache() / "P" / "O" / "a.zip" / "STL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's link. `remove_all` deletes a link without following it, so
    // `elsewhere` is untouched even when ".qb" itself is the link.
    std::filesystem::remove_all(sync.path() / ".qb");
    std::filesystem::create_directories(c.link.parent_path());
    std::filesystem::create_directory_symlink(elsewhere.path(), c.link);
    auto path = extract("STL/model.stl");
    ASSERT_FALSE(path) << *path;
    EXPECT_TRUE(path.error().starts_with("create cache dir: ")) << path.error();
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
  }

  // A link at the destination itself is replaced by the file, never written through, and is
  // never answered as a cached copy.
  std::filesystem::remove_all(sync.path() / ".qb");
  const auto destination = cache() / "P" / "O" / "a.zip" / "STL" / "model.stl";
  std::filesystem::create_directories(destination.parent_path());
  // Written after the archive, so a freshness check that followed the link would find a target not
  // older than the archive and wrongly answer it as the cached copy.
  write_file(elsewhere.path() / "target", "untouched");
  std::filesystem::create_symlink(elsewhere.path() / "target", destination);
  auto path = extract("STL/model.stl");
  ASSERT_TRUE(path) << path.error();
  EXPECT_FALSE(std::filesystem::is_symlink(*path));
  EXPECT_EQ(read_file(*path), "x");
  EXPECT_EQ(read_file(elsewhere.path() / "target"), "untouched");
}

TEST_F(ExtractZipEntry, ConcurrentExtractionsOfOneEntryNeverShowAPartialFile) {
  const std::string model(2 << 20, 'm');
  make_archive({testing::file("m.stl", model).deflated(), testing::file("m.obj", "obj")});
  const auto destination = cache() / "P" / "O" / "a.zip" / "m.stl";
  std::atomic<bool> done{false};
  std::atomic<int> partial{0};
  // Polls the destination while the writers replace it. A missing file sets `error` and is not
  // counted; a size other than the full 2097152 bytes means an unfinished file was visible.
  std::thread watcher([&] {
    while (!done) {
      std::error_code error;
      auto size = std::filesystem::file_size(destination, error);
      if (!error && size != model.size()) ++partial;
    }
  });
  constexpr int kWriters = 6;
  std::vector<std::thread> writers;
  writers.reserve(kWriters);
  std::atomic<int> failures{0};
  for (int t = 0; t < kWriters; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // Newer archive times force real extractions, not reuses.
        if (t == 0) touch_archive(10 + i);
        // Odd threads ask for "m.stl" and even ones for "./m.stl"; both spellings lead to one
        // destination, so they compete for the same file.
        if (!extract(t % 2 ? "m.stl" : "./m.stl")) ++failures;
        if (!extract("m.obj")) ++failures;
      }
    });
  }
  for (auto& w : writers) w.join();
  // Set only after the writers are joined, so the watcher covers their whole run. Both joins must
  // precede the end of the test, as the threads use its locals by reference.
  done = true;
  watcher.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(partial, 0);
  EXPECT_EQ(read_file(destination), model);
  EXPECT_EQ(files_below(cache()), (std::vector<std::string>{"P/O/a.zip/m.obj", "P/O/a.zip/m.stl"}));
}

}  // namespace
}  // namespace qb::archives
