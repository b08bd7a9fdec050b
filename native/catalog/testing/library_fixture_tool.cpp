// Writes the small test library into the catalog of a sync folder, so the commands can be tried
// on it from a terminal:  qb_make_library_fixture <sync folder>

#include <iostream>

#include "catalog/testing/library_test_data.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qb_make_library_fixture <sync folder>\n";
    return 2;
  }
  auto fixture = qb::catalog::testing::LibraryFixture::create(argv[1]);
  if (!fixture) {
    std::cerr << "cannot open the catalog: " << fixture.error() << '\n';
    return 1;
  }
  auto written = qb::catalog::testing::add_test_library(*fixture);
  if (written) written = fixture->write_meta(6, "2024-07-01T10:00:00.000Z");
  if (!written) {
    std::cerr << "cannot write the library: " << written.error() << '\n';
    return 1;
  }
  return 0;
}
