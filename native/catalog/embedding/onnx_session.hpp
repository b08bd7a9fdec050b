#pragma once

#include <onnxruntime_c_api.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace qb::catalog::onnx {

// Owning handles of the ORT C API's objects, released through the loaded API.
struct Releaser {
  void operator()(OrtSessionOptions* p) const { loaded_release(p); }
  void operator()(OrtSession* p) const { loaded_release(p); }
  void operator()(OrtValue* p) const { loaded_release(p); }
  void operator()(OrtMemoryInfo* p) const { loaded_release(p); }

 private:
  static void loaded_release(OrtSessionOptions* p);
  static void loaded_release(OrtSession* p);
  static void loaded_release(OrtValue* p);
  static void loaded_release(OrtMemoryInfo* p);
};

class SessionOptions {
 public:
  static Result<SessionOptions> create();
  Status set_graph_optimization_level(GraphOptimizationLevel level);
  Status set_intra_op_threads(int threads);
  const OrtSessionOptions* get() const { return options_.get(); }

 private:
  std::unique_ptr<OrtSessionOptions, Releaser> options_;
};

// A signed 64-bit input tensor of shape [1, n] owning its values.
class Int64Tensor {
 public:
  static Result<Int64Tensor> create(std::vector<std::int64_t> values);
  const OrtValue* get() const { return value_.get(); }

 private:
  // Heap storage: ORT keeps a pointer to it, so it must not move with the object.
  std::unique_ptr<std::vector<std::int64_t>> values_;
  std::unique_ptr<OrtValue, Releaser> value_;
};

// The first output of a run, read as 32-bit floats.
struct FloatTensor {
  std::vector<std::int64_t> shape;
  std::span<const float> data;  // valid while `owner` lives
  std::unique_ptr<OrtValue, Releaser> owner;
};

struct NamedInput {
  const char* name;
  const Int64Tensor* tensor;
};

// An inference session on ONNX Runtime's default CPU provider.
class Session {
 public:
  static Result<Session> create(const std::filesystem::path& model, const SessionOptions& options);

  // Runs with the given inputs and fetches only the model's first output.
  Result<std::unique_ptr<OrtValue, Releaser>> run(std::span<const NamedInput> inputs);

  // Reads a run's output as floats with its dimensions.
  static Result<FloatTensor> read_floats(std::unique_ptr<OrtValue, Releaser> value);

 private:
  std::unique_ptr<OrtSession, Releaser> session_;
  std::string first_output_name_;
};

}  // namespace qb::catalog::onnx
