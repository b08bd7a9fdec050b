#include "sync/downloadable_entries.hpp"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalog/store/downloadable_document.hpp"
#include "core/json_text.hpp"
#include "core/scalar_sax.hpp"
#include "sync/service_numbers.hpp"

namespace qb::sync {
namespace {

namespace stored = catalog::downloadable_document;

// `"key":`, after a comma unless it is the object's first member. The stored form wants the
// members of every object in ascending byte order: each writer below names them in that order.
void append_key(std::string& out, std::string_view key, bool first = false) {
  if (!first) out += ',';
  json_text::append_string(out, key);
  out += ':';
}

// How the service hands a file out: by id under a scheme, or an archive by its name.
struct Download {
  std::string_view scheme;
  std::optional<std::int64_t> id;
};

// The stored text of one file: `kind` is the text of its "kind" member, `updated_at` the
// element's own value, passed through.
catalog::DownloadableEntry entry_for(const Download& download, const std::string& file_name,
                                     std::string_view kind, const Json& size, const Json& updated_at,
                                     const LibraryPreviewItem& item) {
  std::string head = "{";
  append_key(head, stored::kDownload, true);
  head += '{';
  if (download.id) {
    append_key(head, stored::kId, true);
    json_text::append_integer(head, *download.id);
  } else {
    append_key(head, stored::kName, true);
    json_text::append_string(head, file_name);
  }
  append_key(head, stored::kScheme);
  json_text::append_string(head, download.scheme);
  head += '}';
  append_key(head, stored::kFileName);
  json_text::append_string(head, file_name);
  append_key(head, stored::kKind);

  std::string tail;
  append_key(tail, stored::kNumericObjectId);
  json_text::append_integer(tail, item.numeric_object_id);
  append_key(tail, stored::kObjectId);
  json_text::append_string(tail, item.id);
  append_key(tail, stored::kPack);
  json_text::append_string(tail, item.name);
  append_key(tail, stored::kProducer);
  json_text::append_string(tail, item.creator_name);
  append_key(tail, stored::kSize);
  json_text::append_document(tail, size);
  append_key(tail, stored::kUpdatedAt);
  json_text::append_document(tail, updated_at);
  tail += '}';

  // Sized once: an archive's listing is most of the text and is copied a single time.
  std::string text;
  text.reserve(head.size() + kind.size() + tail.size());
  text.append(head).append(kind).append(tail);
  return catalog::DownloadableEntry(std::move(text));
}

std::string file_kind() {
  std::string kind = "{";
  append_key(kind, stored::kType, true);
  json_text::append_string(kind, stored::kFileType);
  kind += '}';
  return kind;
}

// The "kind" text of an archive, its listed files written as they are read.
class ArchiveKind {
 public:
  // An "extractedFiles" list begins; it replaces an earlier one of the same archive.
  void start_list() {
    text_ = "{";
    append_key(text_, stored::kContents, true);
    text_ += '{';
    append_key(text_, stored::kFiles, true);
    text_ += '[';
    listed_ = true;
    files_ = 0;
  }
  // "extractedFiles" is no list: the archive's contents are not known.
  void not_listed() { *this = {}; }
  void add_file(const std::string& path, const Json& size) {
    if (files_++ != 0) text_ += ',';
    text_ += '{';
    append_key(text_, stored::kPath, true);
    json_text::append_string(text_, path);
    append_key(text_, stored::kSize);
    json_text::append_document(text_, size);
    text_ += '}';
  }
  // The whole text; the next archive starts afresh.
  std::string finish() {
    std::string kind = std::move(text_);
    if (listed_) {
      kind += ']';
      append_key(kind, stored::kStatus);
      json_text::append_string(kind, stored::kAvailable);
    } else {
      kind = "{";
      append_key(kind, stored::kContents, true);
      kind += '{';
      append_key(kind, stored::kStatus, true);
      json_text::append_string(kind, stored::kUnavailable);
    }
    kind += '}';
    append_key(kind, stored::kType);
    json_text::append_string(kind, stored::kArchiveType);
    kind += '}';
    *this = {};
    return kind;
  }

 private:
  std::string text_;
  bool listed_ = false;
  std::size_t files_ = 0;
};

// The lists of the answer that name files, in the order their entries are taken.
enum class List { archives, parts, pdfs, none };

// One list of the answer as read so far: how many elements it has, the entries of those that
// name a file, and the downloads they name (each is listed once: a scheme name with the id in
// decimal or the archive's name).
struct ListEntries {
  std::size_t elements = 0;
  std::vector<catalog::DownloadableEntry> entries;
  std::set<std::pair<std::string, std::string>> seen;
};

// Reads the answer as the JSON parser walks it (`Json::sax_parse`) and writes each entry's text
// as soon as its element ends, so that no tree of the answer is built: an archive listing a
// hundred thousand files costs the text of its entry, not a node per member. What it reads is
// what a parsed document holds: a member written twice counts by its last value at every level
// (a list, an element, a listed file), and a nested value where a text or number is read counts
// as none.
//
// Levels of the answer, counted in open objects and arrays: the top-level members at 1, a list's
// elements at 2, an element's members at 3, its listed files at 4 and their members at 5.
class DownloadablesReader final : public ScalarSax {
 public:
  explicit DownloadablesReader(const LibraryPreviewItem& item) : item_(item) {}

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    if (!captured_.empty()) {
      captured_key_ = std::move(key);
    } else if (depth_ == 1) {
      list_key_ = key == "archives" ? List::archives
                  : key == "parts"  ? List::parts
                  : key == "pdfs"   ? List::pdfs
                                    : List::none;
    } else if (depth_ == 3 && in_element_) {
      member_ = key == "name"        ? &name_
                : key == "id"        ? &id_
                : key == "size"      ? &size_
                : key == "updatedAt" ? &updated_at_
                                     : nullptr;
      extracted_files_ = key == "extractedFiles";
    } else if (depth_ == 5 && in_file_) {
      file_member_ = key == "path" ? &path_ : key == "size" ? &file_size_ : nullptr;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    error_ = error.what();
    return false;
  }

  Result<std::vector<catalog::DownloadableEntry>> result() && {
    if (error_) return fail(std::move(*error_));
    auto& archives = lists_[static_cast<std::size_t>(List::archives)];
    // Parts and pdfs repeat what the archives hold; they stand in only for an object without any.
    if (archives && archives->elements != 0) return std::move(archives->entries);
    std::vector<catalog::DownloadableEntry> entries;
    for (List list : {List::parts, List::pdfs}) {
      auto& files = lists_[static_cast<std::size_t>(list)];
      if (!files) continue;
      for (auto& entry : files->entries) entries.push_back(std::move(entry));
    }
    return entries;
  }

 private:
  bool scalar(Json value) override {
    if (!captured_.empty()) {
      capture(std::move(value));
    } else if (depth_ == 1 && list_key_ != List::none) {
      list_of(list_key_).reset();  // not a list: it lists nothing
    } else if (depth_ == 2 && list_ != List::none) {
      ++list_of(list_)->elements;
    } else if (depth_ == 3 && in_element_) {
      element_member(std::move(value));
    } else if (depth_ == 5 && in_file_ && file_member_ != nullptr) {
      *file_member_ = std::move(value);
    }
    return true;
  }

  bool open(Json empty) {
    if (depth_ == kMaxJsonDepth) {
      error_ = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
      return false;
    }
    const bool object = empty.is_object();
    if (!captured_.empty()) {
      captured_.push_back(&capture(std::move(empty)));
    } else if (depth_ == 1 && list_key_ != List::none) {
      list_of(list_key_).reset();
      if (!object) {
        list_of(list_key_).emplace();
        list_ = list_key_;
      }
    } else if (depth_ == 2 && list_ != List::none) {
      ++list_of(list_)->elements;
      if (object) start_element();
    } else if (depth_ == 3 && in_element_) {
      if (member_ == &updated_at_) {
        updated_at_ = std::move(empty);
        captured_.push_back(&updated_at_);
      } else if (extracted_files_ && list_ == List::archives && !object) {
        kind_.start_list();
        in_files_ = true;
      } else {
        element_member(Json(nullptr));
      }
    } else if (depth_ == 4 && in_files_ && object) {
      in_file_ = true;
      file_member_ = nullptr;
      path_ = nullptr;
      file_size_ = nullptr;
    } else if (depth_ == 5 && in_file_ && file_member_ != nullptr) {
      *file_member_ = nullptr;
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (!captured_.empty()) {
      captured_.pop_back();
    } else if (depth_ == 1) {
      list_ = List::none;
    } else if (depth_ == 2 && in_element_) {
      in_element_ = false;
      finish_element();
    } else if (depth_ == 3) {
      in_files_ = false;
    } else if (depth_ == 4 && in_file_) {
      in_file_ = false;
      if (path_.is_string()) kind_.add_file(path_.get_ref<const std::string&>(), json_to_i64(&file_size_));
    }
    return true;
  }

  std::optional<ListEntries>& list_of(List list) { return lists_[static_cast<std::size_t>(list)]; }

  // A value inside the update time being read; the containers it is made of stay open in
  // `captured_`.
  Json& capture(Json value) {
    Json& parent = *captured_.back();
    if (parent.is_object()) return parent[captured_key_] = std::move(value);
    parent.push_back(std::move(value));
    return parent.back();
  }

  void start_element() {
    in_element_ = true;
    member_ = nullptr;
    extracted_files_ = false;
    name_ = nullptr;
    id_ = nullptr;
    size_ = nullptr;
    updated_at_ = nullptr;
    kind_.not_listed();
  }

  void element_member(Json value) {
    if (member_ != nullptr) *member_ = std::move(value);
    if (extracted_files_) kind_.not_listed();
  }

  void finish_element() {
    ArchiveKind kind = std::exchange(kind_, {});
    ListEntries& list = *list_of(list_);
    if (!name_.is_string()) return;
    const std::string& name = name_.get_ref<const std::string&>();
    const std::optional<std::int64_t> id = signed_integer_of(id_);
    if (list_ == List::archives) {
      const Download download{id ? stored::kArchiveIdScheme : stored::kArchiveNameScheme, id};
      if (!list.seen.emplace(download.scheme, id ? std::to_string(*id) : name).second) return;
      list.entries.push_back(
          entry_for(download, name, kind.finish(), json_to_i64(&size_), updated_at_, item_));
      return;
    }
    if (!id) return;
    const Download download{list_ == List::parts ? stored::kFileIdScheme : stored::kPdfOriginalScheme, id};
    if (!list.seen.emplace(download.scheme, std::to_string(*id)).second) return;
    list.entries.push_back(entry_for(download, name, file_kind(), json_to_i64(&size_), updated_at_, item_));
  }

  const LibraryPreviewItem& item_;
  int depth_ = 0;
  std::optional<std::string> error_;
  std::array<std::optional<ListEntries>, 3> lists_;
  List list_key_ = List::none;  // the list the top-level member being read is, if any
  List list_ = List::none;      // the list whose elements are being read
  // The element being read, and which of its members the last key names: one of the four read,
  // or its listed files.
  bool in_element_ = false;
  Json* member_ = nullptr;
  bool extracted_files_ = false;
  Json name_;
  Json id_;
  Json size_;
  Json updated_at_;
  ArchiveKind kind_;
  // The archive's listed files, and the one being read.
  bool in_files_ = false;
  bool in_file_ = false;
  Json* file_member_ = nullptr;  // its path or size, when the last key names one
  Json path_;
  Json file_size_;
  // The update time being read when it is an object or array: its open containers.
  std::vector<Json*> captured_;
  std::string captured_key_;
};

}  // namespace

Result<std::vector<catalog::DownloadableEntry>> read_downloadable_entries(std::string_view answer,
                                                                          const LibraryPreviewItem& item) {
  if (auto clean = refuse_nul_byte(answer); !clean) return fail(std::move(clean.error()));
  DownloadablesReader reader(item);
  Json::sax_parse(answer.begin(), answer.end(), &reader);
  return std::move(reader).result();
}

}  // namespace qb::sync
