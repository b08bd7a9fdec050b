/*
 * Checks the signature code against keys and signatures that the real minisign program makes while
 * the tests run. The fixture gives each test a fresh folder, key pair, payload file and parsed
 * public key. Good signatures are tried in each accepted form, then damaged in one place at a time
 * with the exact error expected, from memory and from disk alike. Further tests cover hashing
 * through one buffer and malformed public keys.
 */
#include "shell/updater/minisign.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "shell/updater/minisign_test_keys.hpp"
#include "testing/temp_dir.hpp"

namespace qb::shell::updater {
namespace {

using qb::testing::TempDir;
using testing::base64;
using testing::MinisignKey;

// Goes by the string's size, so zero bytes inside the payload are kept.
std::vector<std::byte> bytes_of(const std::string& text) {
  const auto* data = reinterpret_cast<const std::byte*>(text.data());
  return {data, data + text.size()};
}

// Unlike the function of this name in the code under test, this one returns copies and keeps empty
// lines at the end, so joining the lines of a newline-ended text gives the same text back.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Decodes a base64 line, changes it and encodes it again.
std::string rewrite_base64(const std::string& line, const std::function<void(std::string&)>& change) {
  // Decoded bytes are fewer than their base64 characters, so the line's own length is room enough;
  // the string is cut to the decoded length afterwards.
  std::string raw(line.size(), '\0');
  std::size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), line.data(), line.size(),
                    nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  raw.resize(length);
  change(raw);
  return base64(raw);
}

// `check` with the file `path` open for reading.
template <typename Check>
auto with_file_open(const std::filesystem::path& path, Check check) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns nothing.
  EXPECT_GE(fd, 0);
  // The result is complete before the descriptor closes, so `check` must not return anything that
  // still reads from it.
  auto result = check(fd);
  ::close(fd);
  return result;
}

class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace std::string_literals;
    key_.emplace(dir_.path(), "release");
    // The literal is split after \x7f because the E that follows is a hexadecimal digit and would
    // join the escape. The s suffix keeps the zero byte, where a plain C string would end.
    payload_ =
        "\x7f"
        "ELF the new image \x00\x01\x02 bytes"s;
    file_ = dir_.path() / "update.AppImage";
    testing::write_file(file_, payload_);
    auto parsed = parse_minisign_public_key(key_->public_key_file());
    // A fatal failure in SetUp keeps the test body from running with an empty public key.
    ASSERT_TRUE(parsed) << parsed.error();
    public_key_ = *parsed;
  }

  TempDir dir_;
  // Optional because the key pair has no default constructor and can only be made once the folder
  // exists.
  std::optional<MinisignKey> key_;
  std::string payload_;
  std::filesystem::path file_;
  MinisignPublicKey public_key_;
};

TEST_F(Minisign, SignaturesOfTheMinisignToolVerifyInEveryForm) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "Ed25519 over the file" : "Ed25519 over its BLAKE2b hash");
    const std::string signature = key_->sign(file_, legacy);
    // The first 12 bits decide the first two base64 characters: "Ed" gives RW and "ED" gives RU,
    // whatever key id follows.
    EXPECT_EQ(lines_of(signature)[1].substr(0, 2), legacy ? "RW" : "RU");  // "Ed" / "ED"
    EXPECT_TRUE(verify_minisign(bytes_of(payload_), signature, public_key_));
    // The manifest carries the signature file as base64.
    EXPECT_TRUE(verify_minisign(bytes_of(payload_), base64(signature), public_key_));
    // And read from disk, as the downloaded installer is.
    auto from_disk =
        with_file_open(file_, [&](int fd) { return verify_minisign_file(fd, signature, public_key_); });
    ASSERT_TRUE(from_disk) << from_disk.error();
    EXPECT_EQ(*from_disk, "timestamp:1700000000\tfile:update.AppImage");
  }
  // The public key reads as the file, as its base64 (the packaged configuration's form) and as
  // the bare key line.
  for (const std::string& form : {base64(key_->public_key_file()), lines_of(key_->public_key_file())[1]}) {
    auto parsed = parse_minisign_public_key(form);
    ASSERT_TRUE(parsed) << parsed.error();
    // Both parts are compared, since a wrong key id would make good signatures look like another
    // key's.
    EXPECT_EQ(parsed->key, public_key_.key);
    EXPECT_EQ(parsed->key_id, public_key_.key_id);
  }
}

TEST_F(Minisign, EveryTamperingIsRejected) {
  const std::string signature = key_->sign(file_);
  const auto lines = lines_of(signature);
  const MinisignKey other(dir_.path(), "other");

  std::string changed_payload = payload_;
  // Index 5 is the t of "the", which becomes a u: one bit differs and the length stays the same.
  changed_payload[5] ^= 0x01;
  // Works on a copy of the good lines, so each case damages one line and leaves the other three as
  // signed.
  auto with_line = [&](std::size_t index, std::string line) {
    auto copy = lines;
    copy[index] = std::move(line);
    return join(copy);
  };
  struct Case {
    const char* name;
    std::string payload;
    std::string signature;
    const char* error;
  };
  // Each expected error shows which step stopped the case. In the decoded signature line, byte 1
  // is the algorithm letter, byte 3 lies in the key id and byte 20 in the signature. Turning the
  // letter into d makes the check run over the payload instead of its hash, so the signature
  // fails. An edited comment leaves the payload's signature valid and fails only at the global
  // one.
  const std::vector<Case> cases = {
      {"one payload bit", changed_payload, signature, "signature verification failed"},
      {"truncated payload", payload_.substr(0, payload_.size() - 1), signature,
       "signature verification failed"},
      {"signature bytes", payload_,
       with_line(1, rewrite_base64(lines[1], [](std::string& raw) { raw[20] ^= 1; })),
       "signature verification failed"},
      {"key id", payload_, with_line(1, rewrite_base64(lines[1], [](std::string& raw) { raw[3] ^= 1; })),
       "invalid signature: signed with another key"},
      {"algorithm", payload_, with_line(1, rewrite_base64(lines[1], [](std::string& raw) { raw[1] = 'x'; })),
       "invalid signature: unsupported signature algorithm"},
      {"prehashed flag dropped", payload_,
       with_line(1, rewrite_base64(lines[1], [](std::string& raw) { raw[1] = 'd'; })),
       "signature verification failed"},
      {"trusted comment", payload_, with_line(2, lines[2] + " (edited)"),
       "trusted comment verification failed"},
      {"global signature", payload_,
       with_line(3, rewrite_base64(lines[3], [](std::string& raw) { raw[0] ^= 1; })),
       "trusted comment verification failed"},
      {"signed by another key", payload_, other.sign(file_), "invalid signature: signed with another key"},
      {"missing global signature", payload_, join({lines[0], lines[1], lines[2]}),
       "invalid signature: not a minisign signature"},
      {"empty", payload_, "", "invalid signature: not a minisign signature"},
      {"not base64", payload_, "%%%", "invalid signature: not a minisign signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto verified = verify_minisign(bytes_of(c.payload), c.signature, public_key_);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(), c.error);
    // The same name serves every case; write_file truncates it, so nothing of a longer earlier
    // payload remains.
    const auto tampered = dir_.path() / "tampered.AppImage";
    testing::write_file(tampered, c.payload);
    auto from_disk =
        with_file_open(tampered, [&](int fd) { return verify_minisign_file(fd, c.signature, public_key_); });
    ASSERT_FALSE(from_disk);
    // Memory and disk must fail with the same words, for the two functions run the same checks in
    // the same order.
    EXPECT_EQ(from_disk.error(), c.error);
  }

  // Another key's signature with its key id forged to ours still fails on the key itself.
  const auto foreign = lines_of(other.sign(file_));
  // Changes nothing: this is our own signature line decoded and encoded again, used below for its
  // key id.
  const auto our_id = rewrite_base64(lines[1], [](std::string&) {});
  auto forged =
      with_line(1, rewrite_base64(foreign[1], [&](std::string& raw) {
                  // 74 bytes is exactly what a signature line decodes to.
                  std::string ours(74, '\0');
                  std::size_t length = 0;
                  sodium_base642bin(reinterpret_cast<unsigned char*>(ours.data()), ours.size(), our_id.data(),
                                    our_id.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
                  // Bytes 2 to 9 are the key id. The foreign signature from byte 10 on stays, so
                  // the key id check passes and only the Ed25519 check can refuse it.
                  raw.replace(2, 8, ours.substr(2, 8));
                }));
  auto verified = verify_minisign(bytes_of(payload_), forged, public_key_);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "signature verification failed");
}

TEST_F(Minisign, AFileOfAnySizeIsReadThroughOneBoundedBuffer) {
  // Several buffers' worth and a ragged end, served a little at a time as a slow disk would.
  std::string large(kMinisignReadBytes * 5 + 1234, '\0');
  // The pattern repeats every 251 bytes, which does not divide the 40,000-byte pieces, so
  // neighbouring pieces differ and hashing them in the wrong order would change the digest.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 % 251);
  std::size_t offset = 0;
  std::size_t reads = 0;
  std::size_t largest_buffer = 0;
  std::vector<const std::byte*> buffers;
  auto digest = minisign_prehash([&](std::span<std::byte> buffer) -> Result<std::size_t> {
    ++reads;
    largest_buffer = std::max(largest_buffer, buffer.size());
    // Records each distinct buffer address once; a second entry would mean that another buffer was
    // used.
    if (std::find(buffers.begin(), buffers.end(), buffer.data()) == buffers.end())
      buffers.push_back(buffer.data());
    // Answers at most 40,000 bytes, less than the buffer holds. The 328,914 bytes take nine reads,
    // the last of 8,914, and a tenth answers 0 to end the loop.
    const std::size_t length = std::min({buffer.size(), large.size() - offset, std::size_t{40'000}});
    std::memcpy(buffer.data(), large.data() + offset, length);
    offset += length;
    return length;
  });
  ASSERT_TRUE(digest) << digest.error();
  std::array<std::uint8_t, 64> whole{};
  // The reference digest comes from one call over the whole text, so it does not depend on how the
  // reads were cut.
  crypto_generichash(whole.data(), whole.size(), reinterpret_cast<const unsigned char*>(large.data()),
                     large.size(), nullptr, 0);
  EXPECT_EQ(*digest, whole);
  EXPECT_EQ(largest_buffer, kMinisignReadBytes);
  EXPECT_EQ(buffers.size(), 1u);  // one buffer, used again for every read
  // Full buffers would need 5 whole reads and a remainder; the ten short ones show that a short
  // read is not taken for the end.
  EXPECT_GT(reads, large.size() / kMinisignReadBytes);

  // A read that fails ends the check with its reason.
  auto failed = minisign_prehash(
      [](std::span<std::byte>) -> Result<std::size_t> { return fail("Input/output error"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Input/output error");

  // The same bytes signed on disk verify from disk.
  testing::write_file(file_, large);
  // The fixture's file now holds the large content, so it has to be signed anew.
  const std::string signature = key_->sign(file_);
  auto verified =
      with_file_open(file_, [&](int fd) { return verify_minisign_file(fd, signature, public_key_); });
  EXPECT_TRUE(verified) << verified.error();
}

TEST(MinisignPublicKey, MalformedKeysAreRefused) {
  // The cases fail at different steps: no lines, a comment without a key line, base64 too short
  // for a key, a key line of 3 bytes instead of 42, and words that, once their spaces are dropped,
  // decode to 9 bytes that are no key file.
  for (const char* text :
       {"", "untrusted comment: x\n", "RWQ", "untrusted comment: x\nAAAA\n", "not a key at all"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_minisign_public_key(text));
  }
}

}  // namespace
}  // namespace qb::shell::updater
