#pragma once

// Test helpers: a private temporary HOME, and environment variables set for one test.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace qb::settings::testing {

// Sets (or with nothing, unsets) one environment variable and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh folder that HOME points at for the life of the object; removed afterwards.
class ScopedTestHome {
 public:
  ScopedTestHome() : root_(make_root()), home_env_("HOME", (root_ / "home").string()) {
    std::filesystem::create_directories(home());
  }
  ScopedTestHome(const ScopedTestHome&) = delete;
  ScopedTestHome& operator=(const ScopedTestHome&) = delete;
  ~ScopedTestHome() {
    std::error_code ignored;
    // Folders a test made unreadable must be opened up again before they can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(root_, ignored);
  }

  // A folder outside HOME for sync folders and other files of the test.
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path config_folder() const { return home() / ".config" / "quillbox"; }
  std::filesystem::path config_file() const { return config_folder() / "config.json"; }

  void write_config(const std::string& text) const {
    std::filesystem::create_directories(config_folder());
    std::ofstream(config_file(), std::ios::binary | std::ios::trunc) << text;
  }

  std::string read_config() const {
    std::ifstream in(config_file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static std::filesystem::path make_root() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qb-settings-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    return made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
  }

  std::filesystem::path root_;
  ScopedEnv home_env_;
};

}  // namespace qb::settings::testing
