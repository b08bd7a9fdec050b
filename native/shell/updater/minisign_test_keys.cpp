/*
 * Makes key pairs and signatures for the tests by running the minisign program, and holds the
 * small file and base64 helpers they share. The constructor leaves the secret key in the given
 * folder and sign reads it from there, so the folder must last as long as signatures are wanted.
 */
#include "shell/updater/minisign_test_keys.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace qb::shell::updater::testing {
namespace {

// Runs minisign with its standard input closed; the test fails on a non-zero exit.
void run_minisign(std::vector<std::string> args) {
  args.insert(args.begin(), QB_MINISIGN);
  // Made before the fork: the child of a process with threads must not allocate.
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which must not change from here until the child
  // has started.
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // With nothing to read, a prompt from the program meets the end of input instead of hanging
    // the test.
    std::freopen("/dev/null", "r", stdin);
    std::freopen("/dev/null", "w", stdout);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A failed exec ends the child with 127, so a program that cannot be started is reported here
  // too.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "minisign failed: " << args[1];
}

}  // namespace

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string base64(const std::string& bytes) {
  // The length libsodium gives includes a terminating NUL: 3 bytes need 4 characters and 1 more.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

MinisignKey::MinisignKey(const std::filesystem::path& folder, const std::string& name) {
  secret_ = folder / (name + ".key");
  const auto pub = folder / (name + ".pub");
  // -W makes a key without a password, so signing needs no prompt, and -f overwrites files already
  // there.
  run_minisign({"-G", "-W", "-f", "-p", pub.string(), "-s", secret_.string()});
  public_key_file_ = read_file(pub);
}

std::string MinisignKey::sign(const std::filesystem::path& file, bool legacy,
                              const std::string& trusted_comment) const {
  // The signature lands beside the signed file; signing the same file again writes to the same
  // name.
  const auto signature = file.string() + ".minisig";
  std::vector<std::string> args = {"-S",      "-s", secret_.string(), "-m", file.string(), "-x",
                                   signature, "-t", trusted_comment};
  if (legacy) args.push_back("-l");
  run_minisign(args);
  return read_file(signature);
}

}  // namespace qb::shell::updater::testing
