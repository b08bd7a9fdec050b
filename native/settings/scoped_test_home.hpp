#pragma once

// Test helpers: a private temporary HOME, and environment variables set for one test.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "testing/temp_dir.hpp"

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

// A fresh folder that HOME points at for the life of the object; removed afterwards. The
// configuration is kept under HOME: an XDG_CONFIG_HOME of the test's environment is unset.
class ScopedTestHome {
 public:
  ScopedTestHome()
      : home_env_("HOME", (root() / "home").string()), config_home_env_("XDG_CONFIG_HOME", std::nullopt) {
    std::filesystem::create_directories(home());
  }

  // A folder outside HOME for sync folders and other files of the test.
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path home() const { return root() / "home"; }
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
  qb::testing::TempDir dir_{"settings"};
  ScopedEnv home_env_;
  ScopedEnv config_home_env_;
};

}  // namespace qb::settings::testing
