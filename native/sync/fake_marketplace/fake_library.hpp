#pragma once

// The library a fake marketplace serves, read from a JSON description or generated.
//
// Description format (`--library FILE`); every member but "objects" and an object's "id" is
// optional:
//
//   {
//     "objects": [                         listing entries, in listing order
//       {
//         "id": "object-1234-dragon",        listing id; its second "-" piece (1234) is the
//                                            numeric id that download URLs carry
//         "type": "object",                  listing "type" (default "object")
//         "name": "Dragon Pack",             pack name
//         "creatorName": "Studio Ä",         also "creatorUsername", "originalId" (integer: the
//                                            id of /api/v2/objects/{originalId}),
//                                            "libraryAddedAt", "createdAt", "updatedAt",
//                                            "publishedAt", "source": copied to the listing
//         "tags": ["dragon", "fantasy"],     used by the generated detail document
//         "detail": { ... },                 the detail answer as it stands (snake_case, as the
//                                            service writes it); default built from the above
//         "archives": [                      served as ZIP archives built from "files"
//           {"id": 11, "name": "Dragon.zip", "updatedAt": "2024-01-02T03:04:05+00:00",
//            "files": [{"path": "stl/dragon.stl", "text": "solid dragon"},
//                      {"path": "big.bin", "size": 100000}],
//            "listed": true}                 false: no "extractedFiles" in the downloadables
//         ],                                 an archive without "id" is served at
//                                            /download/{numeric id}
//         "parts": [{"id": 5, "name": "base.stl", "text": "solid base"}],
//         "pdfs": [{"id": 7, "name": "guide.pdf"}],   a small real PDF unless "text"/"size"
//         "downloadables": { ... },          the downloadables answer as it stands, replacing
//                                            the one built from archives/parts/pdfs
//         "listing": { ... }                 members merged over the listing entry
//       }
//     ],
//     "listingExtra": [ ... ]                raw entries appended to the listing
//   }
//
// A file's bytes are its "text", else "size" bytes of a fixed pattern. The downloadables answer
// reports each file's real byte count as a decimal text in "size", as the service does.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::fake {

struct FakeFile {
  std::string path;  // inside an archive; the name of a part or a PDF
  std::string bytes;
};

struct FakeArchive {
  std::optional<std::int64_t> id;
  std::string name;
  std::optional<std::string> updated_at;
  std::vector<FakeFile> files;
  bool listed = true;
};

struct FakeSingleFile {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> updated_at;
  std::string bytes;
};

struct FakeObject {
  std::string id;
  std::int64_t numeric_id = 0;
  std::optional<std::int64_t> original_id;
  Json listing_entry;  // the whole listing entry as served
  Json detail;         // null: none served (404)
  std::vector<FakeArchive> archives;
  std::vector<FakeSingleFile> parts;
  std::vector<FakeSingleFile> pdfs;
  std::optional<Json> downloadables_override;
};

struct FakeLibrary {
  std::vector<FakeObject> objects;
  std::vector<Json> listing_extra;
};

Result<FakeLibrary> parse_fake_library(const Json& description);
Result<FakeLibrary> load_fake_library(const std::string& path);
// `count` objects over count/10 producers (at least one), one producer holding a fifth of them;
// names with accents, CJK, quotes and slashes; tags from a fixed vocabulary. The same seed gives
// the same library.
FakeLibrary generate_fake_library(std::int64_t count, std::uint64_t seed);

// The listing answer: every object's entry, then the extra entries.
Json listing_document(const FakeLibrary& library);
// The downloadables answer of one object.
Json downloadables_document(const FakeObject& object,
                            const std::function<std::int64_t(const FakeArchive&)>& archive_size);
// A ZIP archive of the archive's files, made with libzip.
Result<std::string> build_zip(const FakeArchive& archive);
// A minimal but well-formed PDF.
std::string minimal_pdf(std::string_view title);

}  // namespace qb::fake
