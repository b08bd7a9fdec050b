/*
 * Loads ONNX Runtime while the program runs, keeps its function table and creates the one
 * environment that sessions share. runtime_environment() goes through runtime_api(), which runs
 * load_api() once and stores the table in g_api. loaded_api() and take_error() on a real status
 * read g_api, so runtime_api() must have succeeded before them.
 */
#include "catalog/embedding/onnx_runtime.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

#include "core/log.hpp"

namespace qb::catalog::onnx {
namespace {

constexpr const char* kOnnxLog = "qb::catalog::onnx";

// Null until runtime_api() succeeds, and not changed after that.
const OrtApi* g_api = nullptr;

// Resolves the running program's own link under /proc, so the current folder plays no part. An
// empty path means the link could not be read.
std::filesystem::path executable_folder() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : exe.parent_path();
}

Result<const OrtApi*> load_api() {
  disable_runtime_telemetry();
  const auto folder = executable_folder();
  if (folder.empty()) return fail("cannot determine the executable's folder to load ONNX Runtime from");
  const auto path = folder / "libonnxruntime.so";
  // RTLD_NOW makes unresolved functions fail here rather than at a later call; RTLD_LOCAL keeps
  // the library's symbols from resolving those of libraries loaded afterwards.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* cause = ::dlerror();
    return fail("cannot load " + path.string() + ": " + (cause != nullptr ? cause : "unknown error"));
  }
  // The library stays loaded for the rest of the process: sessions and the environment use it
  // until exit.
  using GetApiBase = const OrtApiBase* (*)();
  auto get_api_base = reinterpret_cast<GetApiBase>(::dlsym(library, "OrtGetApiBase"));
  if (get_api_base == nullptr) return fail(path.string() + " does not export OrtGetApiBase");
  const OrtApiBase* base = get_api_base();
  if (base == nullptr || base->GetApi == nullptr) return fail(path.string() + " returned no API base");
  const OrtApi* api = base->GetApi(ORT_API_VERSION);
  if (api == nullptr) {
    const char* version = base->GetVersionString != nullptr ? base->GetVersionString() : "unknown";
    return fail("ONNX Runtime " + std::string(version) + " at " + path.string() +
                " does not provide API version " + std::to_string(ORT_API_VERSION));
  }
  return api;
}

void forward_log(void*, OrtLoggingLevel severity, const char* category, const char*, const char*,
                 const char* message) {
  const std::string text = std::string("[onnxruntime] ") + (category != nullptr ? category : "") + ": " +
                           (message != nullptr ? message : "");
  if (severity >= ORT_LOGGING_LEVEL_ERROR) {
    log::error(kOnnxLog, text);
  } else {
    log::warn(kOnnxLog, text);
  }
}

}  // namespace

void disable_runtime_telemetry() {
  const char* current = std::getenv("ORT_DISABLE_TELEMETRY");
  // Writes only when the value differs, so the repeated call from load_api() leaves an environment
  // that is already set untouched.
  if (current == nullptr || std::string_view(current) != "1") ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
}

Result<const OrtApi*> runtime_api() {
  // A function-local static is initialised once even when threads race here. A failure is kept
  // too, so a library added later is not picked up until a restart.
  static const Result<const OrtApi*> loaded = [] {
    auto api = load_api();
    if (api) g_api = *api;
    return api;
  }();
  return loaded;
}

const OrtApi& loaded_api() { return *g_api; }

std::string take_error(OrtStatus* status) {
  if (status == nullptr) return "unknown error";
  // The text belongs to the status, so it is copied before the release.
  std::string message = g_api->GetErrorMessage(status);
  g_api->ReleaseStatus(status);
  return message;
}

Result<OrtEnv*> runtime_environment() {
  static const Result<OrtEnv*> environment = []() -> Result<OrtEnv*> {
    auto api = runtime_api();
    if (!api) return fail(api.error());
    OrtEnv* env = nullptr;
    if (OrtStatus* status = (*api)->CreateEnvWithCustomLogger(forward_log, nullptr, ORT_LOGGING_LEVEL_WARNING,
                                                              "quillbox", &env)) {
      return fail(take_error(status));
    }
    // A failure here does not stop the start; take_error() is called just to release the status.
    if (OrtStatus* status = (*api)->DisableTelemetryEvents(env)) take_error(status);
    return env;
  }();
  return environment;
}

}  // namespace qb::catalog::onnx
