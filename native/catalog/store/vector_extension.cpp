#include "catalog/store/vector_extension.hpp"

#include <dlfcn.h>
#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "core/log.hpp"

namespace qb::catalog {
namespace {

constexpr const char* kLogTarget = "qb::catalog";
constexpr const char* kLibraryName = "vec0.so";
constexpr const char* kEntryPoint = "sqlite3_vec_init";

void load_and_register() {
  // The folder of our own executable, never the current folder: a library planted where the user
  // happens to start the program must not be loaded.
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    log::warn(kLogTarget, "[catalog] cannot locate the executable for sqlite-vec: " + ec.message());
    return;
  }
  const std::filesystem::path library = exe.parent_path() / kLibraryName;
  // Never closed: the registration lasts for the life of the process.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    log::warn(kLogTarget,
              std::string("[catalog] cannot load sqlite-vec: ") + (error ? error : library.string()));
    return;
  }
  void* entry = dlsym(handle, kEntryPoint);
  if (entry == nullptr) {
    log::warn(kLogTarget, std::string("[catalog] sqlite-vec has no entry point ") + kEntryPoint);
    return;
  }
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(entry));
}

}  // namespace

void register_vector_extension() {
  static std::once_flag once;
  std::call_once(once, load_and_register);
}

}  // namespace qb::catalog
