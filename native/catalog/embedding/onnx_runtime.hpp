#pragma once

#include <onnxruntime_c_api.h>

#include <string>

#include "core/result.hpp"

namespace qb::catalog::onnx {

// Sets ORT_DISABLE_TELEMETRY=1 for the library (the prebuilt one otherwise writes a device id
// and an event queue under the user's cache folder). Changing the environment races with threads
// reading it, so the service calls this at start-up, before worker threads use the environment;
// loading the library calls it again.
void disable_runtime_telemetry();

// The ONNX Runtime C API, loaded once per process from "libonnxruntime.so" in the executable's
// own folder (never from the current folder or the library search path). Telemetry is switched
// off before the library's first call. Later calls answer the first outcome.
Result<const OrtApi*> runtime_api();

// The process-wide runtime environment: ORT's own log records go to our log facade (warnings and
// errors only), and telemetry events are disabled. Lives until the process ends.
Result<OrtEnv*> runtime_environment();

// The API after a successful `runtime_api()`; only for objects that exist because it succeeded.
const OrtApi& loaded_api();

// The message of a failed call's status, releasing the status.
std::string take_error(OrtStatus* status);

}  // namespace qb::catalog::onnx
