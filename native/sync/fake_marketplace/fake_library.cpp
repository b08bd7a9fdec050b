/*
 * Builds a make-believe marketplace library in memory and renders from it the documents and file
 * bytes a service would hand out. Parsing is the one way in: the loader passes it a file's JSON,
 * and the generator passes it one made-up description per object, so both meet the same checks and
 * defaults. Contents are settled at parse time, which lets the downloadables answer state file
 * sizes that match the bytes later packed by build_zip. The size of a whole archive is not stored
 * but asked of the caller.
 */
#include "sync/fake_marketplace/fake_library.hpp"

#include <zip.h>

#include <charconv>
#include <fstream>
#include <random>
#include <sstream>

namespace qb::fake {

namespace {

// Reads the number between the first and second dash: "object-100005-item" is cut to
// "100005-item", then to "100005". With no second dash the rest of the text is used. No dash, an
// empty piece, other characters or a value too large for 64 bits gives 0.
std::int64_t numeric_id_of(std::string_view id) {
  auto first = id.find('-');
  if (first == std::string_view::npos) return 0;
  auto piece = id.substr(first + 1);
  piece = piece.substr(0, piece.find('-'));
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // from_chars stops at the first character it cannot use, so the end is compared as well;
  // otherwise "12ab" would pass as 12.
  return ec == std::errc() && end == piece.data() + piece.size() ? value : 0;
}

// Makes filler that depends on nothing but size and seed, so the same description gives the same
// bytes on each run. The size must not be negative, as the cast would turn it into a huge length;
// file_bytes checks that first.
std::string pattern_bytes(std::int64_t size, std::string_view seed) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::uint32_t state = 2166136261u;
  // Going through unsigned char gives bytes above 127 the same value whether or not plain char is
  // signed. The unsigned arithmetic wraps at 32 bits by definition.
  for (char c : seed) state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
  for (auto& b : bytes) {
    state = state * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of such a multiply-and-add sequence repeat after
    // very few steps.
    b = static_cast<char>(state >> 24);
  }
  return bytes;
}

// "text" takes precedence over "size", and a file with neither gets a tiny STL solid without
// facets, named after the seed. A size of 0 is allowed and gives an empty file; a fraction such as
// 12.0 is refused because it is not stored as an integer.
Result<std::string> file_bytes(const Json& spec, std::string_view seed) {
  if (auto text = spec.find("text"); text != spec.end()) {
    if (!text->is_string()) return fail("a file's \"text\" must be text");
    return text->get<std::string>();
  }
  if (auto size = spec.find("size"); size != spec.end()) {
    if (!size->is_number_integer() || size->get<std::int64_t>() < 0)
      return fail("a file's \"size\" must be a count");
    return pattern_bytes(size->get<std::int64_t>(), seed);
  }
  return std::string("solid ") + std::string(seed) + "\nendsolid\n";
}

// Treats a missing member and one of another type alike. The caller decides what that means: for
// "id" and "path" it is an error, for "updatedAt" the time is simply left out.
std::optional<std::string> text_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Makes up a detail answer from the finished listing entry, so names overridden by "listing" show
// up here too. The designer is the creatorUsername, or else the creatorName, or else "designer".
// Tags that are not a list become an empty one.
Json default_detail(const Json& entry, std::int64_t original_id, const Json& tags) {
  std::string name = entry.value("name", "");
  std::string creator = entry.value("creatorUsername", entry.value("creatorName", std::string("designer")));
  Json image = {{"url", "https://images.example.invalid/" + std::to_string(original_id) + "/thumb.jpg"},
                {"width", 230},
                {"height", 230}};
  return Json{
      {"id", original_id},
      {"name", name},
      {"description", "About " + name},
      {"description_html", "<p>About " + name + "</p>"},
      {"url", "https://www.example.invalid/object/" + std::to_string(original_id)},
      {"images", Json::array({Json{
                     {"thumbnail", image}, {"standard", image}, {"large", nullptr}, {"original", nullptr}}})},
      {"designer",
       {{"username", creator},
        {"name", creator},
        {"profileUrl", "https://www.example.invalid/users/" + creator},
        {"avatarUrl", nullptr},
        {"bio", nullptr}}},
      {"tags", tags.is_array() ? tags : Json::array()},
      {"categories", {{"items", Json::array({Json{{"name", "Miniatures"}}})}}},
      {"license", "personal"},
      {"price", {{"currency", "EUR"}, {"symbol", "€"}, {"value", "4.99"}}},
      {"published_at", entry.value("publishedAt", std::string("2024-01-01T00:00:00+00:00"))},
      {"printing_details", nullptr},
      {"printing_details_html", nullptr},
  };
}

// Parts and PDFs share this reader; the flag changes just the default name and the default
// contents. Unlike an archive, which can go by its name, these are refused without an integer id.
Result<FakeSingleFile> single_file(const Json& spec, bool pdf) {
  if (!spec.is_object()) return fail("a part or PDF must be an object");
  FakeSingleFile file;
  auto id = spec.find("id");
  if (id == spec.end() || !id->is_number_integer()) return fail("a part or PDF needs an integer \"id\"");
  file.id = id->get<std::int64_t>();
  file.name = spec.value("name", pdf ? "file.pdf" : "file.stl");
  file.updated_at = text_member(spec, "updatedAt");
  // A PDF described without contents gets a small real document showing its name. Given "text" or
  // "size", it gets exactly those bytes, which need not be a PDF.
  if (pdf && !spec.contains("text") && !spec.contains("size")) {
    file.bytes = minimal_pdf(file.name);
  } else {
    auto bytes = file_bytes(spec, file.name);
    if (!bytes) return fail(std::move(bytes.error()));
    file.bytes = std::move(*bytes);
  }
  return file;
}

}  // namespace

// Stops at the first mistake and returns its message, so a caller never receives a half-filled
// library.
Result<FakeLibrary> parse_fake_library(const Json& description) {
  if (!description.is_object()) return fail("the library description must be a JSON object");
  FakeLibrary library;
  auto objects = description.find("objects");
  if (objects == description.end() || !objects->is_array())
    return fail("the library description needs \"objects\"");
  for (const auto& spec : *objects) {
    if (!spec.is_object()) return fail("each object must be a JSON object");
    auto id = text_member(spec, "id");
    if (!id) return fail("each object needs a text \"id\"");
    FakeObject object;
    object.id = *id;
    object.numeric_id = numeric_id_of(*id);
    // The listing entry is built in layers, later ones overwriting earlier ones: type and id, then
    // the known members, then whatever "listing" holds.
    Json entry = {{"type", spec.value("type", std::string("object"))}, {"id", *id}};
    // Copies only what the description has, so a member left out stays absent from the entry
    // instead of turning into null.
    for (const char* key : {"name", "creatorName", "creatorUsername", "originalId", "libraryAddedAt",
                            "createdAt", "updatedAt", "publishedAt", "source"}) {
      if (auto it = spec.find(key); it != spec.end()) entry[key] = *it;
    }
    // The entry keeps "originalId" in whatever shape it was written, but original_id is set from
    // an integer alone.
    if (auto it = spec.find("originalId"); it != spec.end() && it->is_number_integer()) {
      object.original_id = it->get<std::int64_t>();
    }
    // These values can replace any member of the entry, even "id", while object.id keeps the
    // description's own id. That allows a listing that disagrees with the object behind it.
    if (auto listing = spec.find("listing"); listing != spec.end() && listing->is_object()) {
      for (const auto& [key, value] : listing->items()) entry[key] = value;
    }
    // A given "detail" is taken as it is, whatever its shape. Without one, a detail is made up
    // only for objects with an integer original id. This has to come before the entry is moved
    // away below.
    if (auto detail = spec.find("detail"); detail != spec.end()) {
      object.detail = *detail;
    } else if (object.original_id) {
      object.detail = default_detail(entry, *object.original_id, spec.value("tags", Json::array()));
    }
    object.listing_entry = std::move(entry);
    for (const auto& a : spec.value("archives", Json::array())) {
      if (!a.is_object()) return fail("an archive must be an object");
      FakeArchive archive;
      // An id that is missing or not an integer is no error here: the archive stays without one,
      // and the downloadables answer then omits the member.
      if (auto aid = a.find("id"); aid != a.end() && aid->is_number_integer())
        archive.id = aid->get<std::int64_t>();
      archive.name = a.value("name", "archive.zip");
      archive.updated_at = text_member(a, "updatedAt");
      // With "listed" false the files still go into the zip, but the downloadables answer does not
      // mention them.
      archive.listed = a.value("listed", true);
      for (const auto& f : a.value("files", Json::array())) {
        auto path = f.is_object() ? text_member(f, "path") : std::nullopt;
        if (!path) return fail("an archive file needs a text \"path\"");
        // The path is the seed, so files with the same path and size have the same bytes even in
        // different archives.
        auto bytes = file_bytes(f, *path);
        if (!bytes) return fail(std::move(bytes.error()));
        archive.files.push_back({*path, std::move(*bytes)});
      }
      object.archives.push_back(std::move(archive));
    }
    for (const auto& p : spec.value("parts", Json::array())) {
      auto file = single_file(p, false);
      if (!file) return fail(std::move(file.error()));
      object.parts.push_back(std::move(*file));
    }
    for (const auto& p : spec.value("pdfs", Json::array())) {
      auto file = single_file(p, true);
      if (!file) return fail(std::move(file.error()));
      object.pdfs.push_back(std::move(*file));
    }
    // Stored without any check, so a description can supply a malformed answer. It replaces the
    // whole downloadables document, though the archives, parts and PDFs read above are kept.
    if (auto raw = spec.find("downloadables"); raw != spec.end()) object.downloadables_override = *raw;
    library.objects.push_back(std::move(object));
  }
  // These entries appear in the listing with no object behind them and are not checked. A value
  // that is not a list is ignored.
  if (auto extra = description.find("listingExtra"); extra != description.end() && extra->is_array()) {
    for (const auto& entry : *extra) library.listing_extra.push_back(entry);
  }
  return library;
}

Result<FakeLibrary> load_fake_library(const std::string& path) {
  // Binary mode hands the parser the file's bytes without newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  auto description = parse_json(text.str());
  if (!description) return fail(path + ": " + description.error());
  return parse_fake_library(*description);
}

// Every random choice draws from one engine, so adding or removing a draw inside the loop changes
// all the objects that follow. A negative count is treated as 0.
FakeLibrary generate_fake_library(std::int64_t count, std::uint64_t seed) {
  // The names deliberately mix quotes, slashes, an ampersand and non-Latin letters. They flow into
  // JSON, paths and file names, so each of those has to cope with them.
  static const char* const kProducerNames[] = {"Élan Miniatures",    "龍の工房",        "The \"Best\" Minis",
                                               "Forge/Anvil Studio", "Ça Va Sculpts",   "Nordic Ødin Works",
                                               "Mythic Crafts",      "Tabletop Titans", "Kraków Kreations",
                                               "O'Brien & Sons",     "미니어처 하우스", "Señor Dragón"};
  static const char* const kNouns[] = {"Dragon", "Knight",  "Goblin",  "Wizard", "Tower",
                                       "Ruins",  "Golem",   "Elf",     "Orc",    "Mech",
                                       "Kraken", "Phoenix", "Chimère", "侍",     "Ninja"};
  static const char* const kAdjectives[] = {"Ancient", "Fierce", "Tiny",      "Épique",
                                            "Shadow",  "Royal",  "\"Giant\"", "Iron",
                                            "Frost",   "Ember",  "黒い",      "Twin/Double"};
  static const char* const kTags[] = {"dragon", "fantasy", "sci-fi",    "terrain", "miniature",
                                      "28mm",   "32mm",    "warhammer", "dnd",     "monster",
                                      "hero",   "vehicle", "building",  "bust",    "presupported",
                                      "undead", "elf",     "orc",       "mech",    "scatter"};
  std::mt19937_64 random(seed);
  // Gives an index from 0 to n - 1; n must not be 0, because of the remainder.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };

  FakeLibrary library;
  count = std::max<std::int64_t>(count, 0);
  // For 100 objects there are 10 producers and a big share of 20: objects 0 to 19 go to producer
  // 0, 20 to 28 to producers 1 to 9, and 29 starts again at 1. Below 20 objects there is one
  // producer, and the test for that case below avoids a remainder by zero.
  std::int64_t producers = std::max<std::int64_t>(1, count / 10);
  std::int64_t big_share = count / 5;
  for (std::int64_t i = 0; i < count; ++i) {
    // The first fifth belongs to producer 0; the rest go round the others (or to 0 when alone).
    std::int64_t producer = i < big_share || producers == 1 ? 0 : 1 + (i - big_share) % (producers - 1);
    std::string producer_name =
        std::string(kProducerNames[static_cast<std::size_t>(producer) % std::size(kProducerNames)]);
    // The table has 12 names and is reused from producer 12 on, so the number is added to tell
    // them apart: producer 12 becomes "Élan Miniatures 12".
    if (producer >= static_cast<std::int64_t>(std::size(kProducerNames)))
      producer_name += " " + std::to_string(producer);
    std::string name = std::string(kAdjectives[pick(std::size(kAdjectives))]) + " " +
                       kNouns[pick(std::size(kNouns))] + " " + std::to_string(i + 1);
    std::int64_t numeric = 100000 + i;
    Json tags = Json::array();
    // n is drawn once, from 1 to 4. Repeated tags are skipped, so an object can end up with fewer
    // than n, but it has at least one.
    for (std::size_t t = 0, n = 1 + pick(4); t < n; ++t) {
      std::string tag = kTags[pick(std::size(kTags))];
      if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
    }
    // The number in the id equals originalId, so numeric_id and original_id agree after parsing.
    // The day added runs from 1 to 28, which exists in any February; days below 10 get a leading
    // zero, so i = 8 gives "09" and i = 9 gives "10".
    Json spec = {
        {"id", "object-" + std::to_string(numeric) + "-item"},
        {"name", name},
        {"creatorName", producer_name},
        {"creatorUsername", "producer" + std::to_string(producer)},
        {"originalId", numeric},
        {"libraryAddedAt",
         "2024-02-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "T10:00:00+00:00"},
        {"createdAt", "2023-05-01T08:00:00+00:00"},
        {"updatedAt", "2024-03-01T08:00:00+00:00"},
        {"publishedAt", "2023-05-02T08:00:00+00:00"},
        {"source", i % 3 == 0 ? "purchase" : "free"},
        {"tags", tags},
    };
    // Every seventh object has a part and a PDF instead of an archive. They are kept apart because
    // a reader that finds an archive passes over the parts and PDFs.
    if (i % 7 == 6) {
      spec["parts"] = Json::array({Json{{"id", 700000 + i}, {"name", name + " base.stl"}}});
      spec["pdfs"] =
          Json::array({Json{{"id", 800000 + i}, {"name", "Guide " + std::to_string(i + 1) + ".pdf"}}});
    } else {
      // The three files use the three ways file_bytes finds contents: the default solid, a size
      // from 64 to 288 in steps of 32, and a fixed text. An adjective with a slash, "Twin/Double",
      // puts its STL one folder deeper.
      Json files = Json::array(
          {Json{{"path", "STL/" + name + ".stl"}},
           Json{{"path", "Supported/part " + std::to_string(i + 1) + ".stl"}, {"size", 64 + 32 * pick(8)}},
           Json{{"path", "readme.txt"}, {"text", "Printed at 0.05 mm."}}});
      spec["archives"] = Json::array({Json{{"id", 500000 + i},
                                           {"name", name + ".zip"},
                                           {"updatedAt", "2024-03-01T08:00:00+00:00"},
                                           {"files", files}}});
    }
    auto parsed = parse_fake_library(Json{{"objects", Json::array({spec})}});
    // One description went in, so a successful parse holds exactly one object and front() exists.
    if (parsed) library.objects.push_back(std::move(parsed->objects.front()));
  }
  return library;
}

// Objects come first, in library order, followed by the extra entries.
Json listing_document(const FakeLibrary& library) {
  Json listing = Json::array();
  for (const auto& object : library.objects) listing.push_back(object.listing_entry);
  for (const auto& entry : library.listing_extra) listing.push_back(entry);
  return listing;
}

// Sizes are written as text, since a reader of these answers takes a size from digits in a text
// and not from a number. The size of the packed archive comes from the callback, because it is
// unknown until the zip is built; the sizes of the files inside are their unpacked lengths.
Json downloadables_document(const FakeObject& object,
                            const std::function<std::int64_t(const FakeArchive&)>& archive_size) {
  if (object.downloadables_override) return *object.downloadables_override;
  Json archives = Json::array();
  for (const auto& archive : object.archives) {
    Json element = {{"name", archive.name}, {"size", std::to_string(archive_size(archive))}};
    if (archive.id) element["id"] = *archive.id;
    if (archive.updated_at) element["updatedAt"] = *archive.updated_at;
    // Leaving the member out differs from an empty list: a listed archive without files gets [],
    // while an unlisted one has no "extractedFiles" and its contents count as unknown.
    if (archive.listed) {
      Json files = Json::array();
      for (const auto& file : archive.files) {
        files.push_back({{"path", file.path}, {"size", std::to_string(file.bytes.size())}});
      }
      element["extractedFiles"] = std::move(files);
    }
    archives.push_back(std::move(element));
  }
  auto singles = [](const std::vector<FakeSingleFile>& files) {
    Json list = Json::array();
    for (const auto& file : files) {
      Json element = {{"id", file.id}, {"name", file.name}, {"size", std::to_string(file.bytes.size())}};
      if (file.updated_at) element["updatedAt"] = *file.updated_at;
      list.push_back(std::move(element));
    }
    return list;
  };
  // All three lists are present even when empty, and parts and PDFs are included beside archives;
  // choosing between them is left to the reader.
  return {{"archives", archives}, {"parts", singles(object.parts)}, {"pdfs", singles(object.pdfs)}};
}

Result<std::string> build_zip(const FakeArchive& archive) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) return fail("zip: cannot create a buffer");
  // The opened zip takes over one reference to the buffer and drops it on closing. This second
  // reference keeps the buffer alive so that the result can be read afterwards.
  zip_source_keep(buffer);
  zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!zip) {
    zip_source_free(buffer);
    return fail("zip: cannot open the buffer");
  }
  for (const auto& file : archive.files) {
    // The last argument 0 leaves ownership of the bytes with the archive. libzip reads them when
    // the zip is closed, so they must stay in place until then.
    zip_source_t* data = zip_source_buffer(zip, file.bytes.data(), file.bytes.size(), 0);
    // A successful add takes over the data source; after a failed one it still has to be freed
    // here. With the overwrite flag, a path that occurs twice ends up as one entry holding the
    // later contents.
    if (!data || zip_file_add(zip, file.path.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      if (data) zip_source_free(data);
      zip_discard(zip);
      zip_source_free(buffer);
      return fail("zip: cannot add " + file.path);
    }
  }
  // The entries are compressed and written at this point. A failed close leaves the zip open, so
  // it has to be discarded before the buffer is released.
  if (zip_close(zip) < 0) {
    zip_discard(zip);
    zip_source_free(buffer);
    return fail("zip: cannot write the archive");
  }
  std::string bytes;
  if (zip_source_open(buffer) == 0) {
    // The length is found by moving to the end and asking for the position. Moving back to the
    // start must come before the read, which begins at the current position. A failed tell is
    // negative, and the check on size keeps it from becoming a huge length.
    zip_source_seek(buffer, 0, SEEK_END);
    auto size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    if (!bytes.empty()) zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  return bytes;
}

// Writes a one-page document with the title as its text, computing the byte positions that the
// format's cross-reference table requires.
std::string minimal_pdf(std::string_view title) {
  std::string safe;
  for (char c : title) {
    // Parentheses delimit a PDF string and a backslash escapes within it, so they are dropped, as
    // are non-ASCII bytes. A title made only of such characters leaves the page blank.
    if (c != '(' && c != ')' && c != '\\' && static_cast<unsigned char>(c) < 0x80) safe += c;
  }
  std::string stream = "BT /F1 12 Tf 20 100 Td (" + safe + ") Tj ET";
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>";
  // An object's number is its index plus 1, and references such as "4 0 R" are written by hand, so
  // reordering this list breaks them. The stream's length excludes the newlines around it.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page,
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The position is taken before the object is appended, because the table must point at its
    // first byte. The first is 9, the length of the header line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  auto xref = pdf.size();
  // The count is one higher than the number of objects, as entry 0 is the reserved head of the
  // free list.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto offset : offsets) {
    std::string number = std::to_string(offset);
    // Table entries have a fixed width of 20 bytes, so positions are padded to ten digits: 9
    // becomes "0000000009". The space before the newline is part of that width.
    pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  // Readers start from the end of the file, so the table's position, saved before the table was
  // appended, is written here.
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace qb::fake
