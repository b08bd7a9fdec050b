#pragma once

// Our own small view of a ZIP archive: its directory and one entry's bytes as a stream. The
// libzip implementation is the only one; everything else in the program goes through this.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace qb::zip {

struct ZipEntryInfo {
  std::uint64_t index = 0;
  std::string name;        // as stored, decoded to UTF-8 where the archive uses another code page
  std::uint64_t size = 0;  // declared uncompressed size
  bool encrypted = false;
  bool directory = false;  // the name ends with "/"
};

// The decompressed bytes of one entry, read front to back.
class ZipEntryStream {
 public:
  virtual ~ZipEntryStream() = default;
  // Fills the front of `buffer`; 0 at the end of the entry. Fails with the reader's text, also
  // when the bytes do not match the entry's checksum or declared size.
  virtual Result<std::size_t> read(std::span<char> buffer) = 0;
};

class ZipReader {
 public:
  virtual ~ZipReader() = default;
  virtual const std::vector<ZipEntryInfo>& entries() const = 0;
  virtual Result<std::unique_ptr<ZipEntryStream>> open_entry(std::uint64_t index) = 0;
  // Finds where an entry's data begins by reading its local header, without decompressing or
  // decrypting anything. Fails with the reader's text when the header is missing or damaged.
  virtual Status locate_entry_data(std::uint64_t index) = 0;
  // The reader's text for an entry that needs a password.
  virtual std::string encrypted_entry_text() const = 0;
  // The reader's text for a name the directory does not hold.
  virtual std::string missing_entry_text() const = 0;
};

// Where opening an archive failed: the file itself, or its directory.
struct ZipOpenError {
  enum class Stage { open_file, read_directory } stage;
  std::string text;
};

// Opens the archive file read-only and reads its central directory.
Expected<std::unique_ptr<ZipReader>, ZipOpenError> open_zip_archive(const std::string& path);

}  // namespace qb::zip
