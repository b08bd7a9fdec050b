/*
 * Implements the archive reader on top of libzip. Opening a path yields a reader that owns the
 * libzip archive and copies its directory into a list once, in the constructor. Entry streams are
 * then opened by archive index and read through that same archive, so the reader has to outlive
 * them. Failures come back as libzip's own text, except for a file that cannot be opened, which
 * gets the system's.
 */
#include "zip/zip_reader.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>

#include "core/errno_text.hpp"

namespace qb::zip {
namespace {

std::string libzip_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text belongs to the error object, so it is copied before the object is released.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

class LibzipEntryStream : public ZipEntryStream {
 public:
  explicit LibzipEntryStream(zip_file_t* file) : file_(file) {}
  ~LibzipEntryStream() override { zip_fclose(file_); }
  LibzipEntryStream(const LibzipEntryStream&) = delete;
  LibzipEntryStream& operator=(const LibzipEntryStream&) = delete;

  Result<std::size_t> read(std::span<char> buffer) override {
    // May return fewer bytes than asked for; callers read on until 0. The sign is checked before
    // the cast, which would turn -1 into a huge count.
    zip_int64_t n = zip_fread(file_, buffer.data(), buffer.size());
    if (n < 0) return fail(zip_file_strerror(file_));
    return static_cast<std::size_t>(n);
  }

 private:
  zip_file_t* file_;
};

class LibzipReader : public ZipReader {
 public:
  explicit LibzipReader(zip_t* archive) : archive_(archive) {
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    entries_.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      zip_stat_t stat;
      zip_stat_init(&stat);
      // An entry without a readable name is skipped, so a position in the list can differ from the
      // archive index. Use the stored index to open an entry, not the position.
      if (zip_stat_index(archive_, static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
          !(stat.valid & ZIP_STAT_NAME)) {
        continue;
      }
      ZipEntryInfo info;
      info.index = static_cast<std::uint64_t>(i);
      info.name = stat.name;
      // A size of 0 can also mean that libzip reported none.
      info.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
      info.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
      info.directory = !info.name.empty() && info.name.back() == '/';
      entries_.push_back(std::move(info));
    }
  }
  // Discarding closes the archive without writing anything back.
  ~LibzipReader() override { zip_discard(archive_); }
  LibzipReader(const LibzipReader&) = delete;
  LibzipReader& operator=(const LibzipReader&) = delete;

  const std::vector<ZipEntryInfo>& entries() const override { return entries_; }

  Result<std::unique_ptr<ZipEntryStream>> open_entry(std::uint64_t index) override {
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (!file) return fail(zip_strerror(archive_));
    return std::make_unique<LibzipEntryStream>(file);
  }

  Status locate_entry_data(std::uint64_t index) override {
    // Raw (still compressed and encrypted) access makes libzip read the local header and stop.
    zip_file_t* file = zip_fopen_index(archive_, index, ZIP_FL_COMPRESSED | ZIP_FL_ENCRYPTED);
    if (!file) return fail(zip_strerror(archive_));
    zip_fclose(file);
    return {};
  }

  std::string encrypted_entry_text() const override { return libzip_text(ZIP_ER_NOPASSWD); }
  std::string missing_entry_text() const override { return libzip_text(ZIP_ER_NOENT); }

 private:
  zip_t* archive_;
  std::vector<ZipEntryInfo> entries_;
};

}  // namespace

Expected<std::unique_ptr<ZipReader>, ZipOpenError> open_zip_archive(const std::string& path) {
  // Opening the descriptor here, not in libzip, is what separates an unopenable file from an
  // unreadable directory in the reported stage.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ZipOpenError{ZipOpenError::Stage::open_file, qb::errno_text(errno)});
  int code = 0;
  // On success libzip owns the descriptor.
  zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (!archive) {
    ::close(fd);
    return std::unexpected(ZipOpenError{ZipOpenError::Stage::read_directory, libzip_text(code)});
  }
  return std::make_unique<LibzipReader>(archive);
}

}  // namespace qb::zip
