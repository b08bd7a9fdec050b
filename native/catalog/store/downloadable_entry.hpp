#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/json.hpp"

namespace qb::catalog {

// One downloadable file's document as the catalog stores it (`downloadables.payload`): compact
// JSON with the members of every object in ascending byte order, as `to_compact` prints a parsed
// document. A refresh keeps each document as this text from the answer it is built from to the
// row it is written to: an archive's listing of many thousand files costs about its text, where
// a parsed tree of it costs several times as much.
struct DownloadableEntry {
  std::string text = "null";

  DownloadableEntry() = default;
  // A document built as a tree, as the tests and the generated libraries build theirs; implicit,
  // so that a list of documents is a list of entries.
  DownloadableEntry(const Json& document) : text(to_compact(document)) {}
  // Text already in the stored form; whoever makes it vouches for that.
  explicit DownloadableEntry(std::string compact_text) : text(std::move(compact_text)) {}
};

// The top-level members of an entry's text, every object and array among them left empty: what a
// reader of its columns and figures needs, without the tree of an archive's listing. A text that
// is not an object reads as what it is (an object or array left empty), one that is not JSON as
// null.
Json downloadable_entry_head(std::string_view text);

}  // namespace qb::catalog
