// Writes a library into the catalog of a sync folder, so the commands can be tried on it from a
// terminal. A catalog already there is replaced.
//
//   qb_make_library_fixture <sync folder>                the small fixed library the tests use
//   qb_make_library_fixture --objects N <sync folder>    N generated objects through the index
//                                                        writer, with vectors and synonyms from
//                                                        the models folder beside the executable

#include <charconv>
#include <cstring>
#include <iostream>
#include <optional>
#include <string_view>
#include <system_error>

#include "catalog/catalog_database.hpp"
#include "catalog/embedding/embedding_service.hpp"
#include "catalog/testing/generated_library.hpp"
#include "catalog/testing/library_test_data.hpp"
#include "core/log.hpp"

namespace {

constexpr std::int64_t kMaxObjects = 1'000'000;

// Hands `code` back so that callers can return it as the exit status: 0 when help was asked for, 2
// for bad arguments.
int usage(std::ostream& out, int code) {
  out << "usage: qb_make_library_fixture [--objects N] <sync folder>\n"
         "  without --objects: the small fixed library the tests use\n"
         "  --objects N: N generated objects (1 to "
      << kMaxObjects << ") through the index writer\n";
  return code;
}

qb::Status write_fixed_library(const std::filesystem::path& sync_dir) {
  const auto file = qb::catalog::catalog_file_path(sync_dir);
  // The side files must go with the database, or the new catalog would start beside a write-ahead
  // log of the old one.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code error;
    std::filesystem::remove(file.string() + suffix, error);
    if (error) return qb::fail(file.string() + suffix + ": " + error.message());
  }
  auto fixture = qb::catalog::testing::LibraryFixture::create(sync_dir);
  if (!fixture) return qb::fail("cannot open the catalog: " + fixture.error());
  auto written = qb::catalog::testing::add_test_library(*fixture);
  // Runs only when the objects went in, so an earlier error is kept. The 6 is written by hand and
  // does not follow changes to the test library.
  if (written) written = fixture->write_meta(6, "2024-07-01T10:00:00.000Z");
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::int64_t> objects;
  std::optional<std::filesystem::path> sync_dir;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") return usage(std::cout, 0);
    if (arg == "--objects") {
      // Steps onto the value, so the loop does not read it as the folder; with nothing after
      // --objects this is a usage error.
      if (++i == argc) return usage(std::cerr, 2);
      std::string_view count = argv[i];
      std::int64_t n = 0;
      auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), n);
      // The `end` check refuses trailing text: `12x` parses as 12 but stops at the x. An empty
      // value or one too large for 64 bits sets `error`.
      if (error != std::errc() || end != count.data() + count.size() || n < 1 || n > kMaxObjects) {
        std::cerr << "qb_make_library_fixture: --objects takes a number from 1 to " << kMaxObjects << '\n';
        return 2;
      }
      objects = n;
    } else if (!sync_dir && !arg.starts_with("-")) {
      // One folder only: a second one, or an unknown argument starting with a dash, falls to the
      // usage error.
      sync_dir = std::filesystem::path(arg);
    } else {
      return usage(std::cerr, 2);
    }
  }
  if (!sync_dir) return usage(std::cerr, 2);

  qb::log::set_max_level(qb::log::Level::warn);
  // Set before the catalog work starts, so its warnings reach the terminal.
  qb::log::set_sink([](qb::log::Level, std::string_view target, std::string_view message) {
    std::cerr << "log " << target << ": " << message << '\n';
  });
  qb::Status written;
  if (objects) {
    const auto models = qb::catalog::resolve_models_folder();
    // A missing model does not end the run: the objects are then written without vectors.
    qb::catalog::warn_if_models_missing(models);
    written = qb::catalog::testing::write_generated_library(*sync_dir, *objects, models);
  } else {
    written = write_fixed_library(*sync_dir);
  }
  if (!written) {
    std::cerr << "qb_make_library_fixture: cannot write the library: " << written.error() << '\n';
    return 1;
  }
  return 0;
}
