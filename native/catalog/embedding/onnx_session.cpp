/*
 * Wraps the ONNX Runtime C API in owning handles for options, input tensors and sessions. A caller
 * creates options, then a session from them, wraps its inputs in tensors, calls run() and passes
 * the result to read_floats(). The raw pointers from the C API go into a unique_ptr, so early
 * returns release them, and a failed call's status becomes an error text through take_error(). The
 * creation of options or a session loads the API; the other methods take it as already loaded.
 */
#include "catalog/embedding/onnx_session.hpp"

#include "catalog/embedding/onnx_runtime.hpp"

namespace qb::catalog::onnx {

// unique_ptr does not call its deleter for a null pointer, so an empty handle can be destroyed
// even when the API was never loaded.
void Releaser::loaded_release(OrtSessionOptions* p) { loaded_api().ReleaseSessionOptions(p); }
void Releaser::loaded_release(OrtSession* p) { loaded_api().ReleaseSession(p); }
void Releaser::loaded_release(OrtValue* p) { loaded_api().ReleaseValue(p); }
void Releaser::loaded_release(OrtMemoryInfo* p) { loaded_api().ReleaseMemoryInfo(p); }

Result<SessionOptions> SessionOptions::create() {
  auto api = runtime_api();
  if (!api) return fail(api.error());
  OrtSessionOptions* raw = nullptr;
  // ORT calls return null on success and an owned status on failure, which take_error() reads and
  // releases.
  if (OrtStatus* status = (*api)->CreateSessionOptions(&raw)) return fail(take_error(status));
  SessionOptions options;
  options.options_.reset(raw);
  return options;
}

// The options are read when a session is created, so a change made afterwards does not reach that
// session.
Status SessionOptions::set_graph_optimization_level(GraphOptimizationLevel level) {
  if (OrtStatus* status = loaded_api().SetSessionGraphOptimizationLevel(options_.get(), level)) {
    return fail(take_error(status));
  }
  return {};
}

Status SessionOptions::set_intra_op_threads(int threads) {
  if (OrtStatus* status = loaded_api().SetIntraOpNumThreads(options_.get(), threads)) {
    return fail(take_error(status));
  }
  return {};
}

// Uses loaded_api() directly, so runtime_api() must have succeeded first, for example through
// SessionOptions::create() or Session::create().
Result<Int64Tensor> Int64Tensor::create(std::vector<std::int64_t> values) {
  const OrtApi& api = loaded_api();
  OrtMemoryInfo* raw_info = nullptr;
  if (OrtStatus* status = api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &raw_info)) {
    return fail(take_error(status));
  }
  // Needed just while the tensor is being created, so it is released on return.
  std::unique_ptr<OrtMemoryInfo, Releaser> info(raw_info);
  Int64Tensor tensor;
  tensor.values_ = std::make_unique<std::vector<std::int64_t>>(std::move(values));
  // Three values give the shape [1, 3] and a buffer of 24 bytes.
  const std::int64_t shape[2] = {1, static_cast<std::int64_t>(tensor.values_->size())};
  OrtValue* raw_value = nullptr;
  if (OrtStatus* status = api.CreateTensorWithDataAsOrtValue(
          info.get(), tensor.values_->data(), tensor.values_->size() * sizeof(std::int64_t), shape, 2,
          ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &raw_value)) {
    return fail(take_error(status));
  }
  tensor.value_.reset(raw_value);
  return tensor;
}

Result<Session> Session::create(const std::filesystem::path& model, const SessionOptions& options) {
  // Comes before loaded_api(), because this call is what loads the API when nothing else has.
  auto env = runtime_environment();
  if (!env) return fail(env.error());
  const OrtApi& api = loaded_api();
  // ORT answers a missing file with a long internal text; a plain one says what went wrong.
  std::error_code error;
  if (!std::filesystem::is_regular_file(model, error)) return fail("no such file");
  OrtSession* raw = nullptr;
  if (OrtStatus* status = api.CreateSession(*env, model.c_str(), options.get(), &raw)) {
    return fail(take_error(status));
  }
  Session session;
  // Owned from here on, so the error returns below release the session.
  session.session_.reset(raw);
  std::size_t outputs = 0;
  if (OrtStatus* status = api.SessionGetOutputCount(raw, &outputs)) return fail(take_error(status));
  if (outputs == 0) return fail("the model has no outputs");
  OrtAllocator* allocator = nullptr;
  if (OrtStatus* status = api.GetAllocatorWithDefaultOptions(&allocator)) return fail(take_error(status));
  char* name = nullptr;
  if (OrtStatus* status = api.SessionGetOutputName(raw, 0, allocator, &name)) return fail(take_error(status));
  // Copied because the name was allocated by ORT and is freed on the next line.
  session.first_output_name_ = name;
  // A failed free does not undo a working session; the status is still released.
  if (OrtStatus* status = api.AllocatorFree(allocator, name)) take_error(status);
  return session;
}

Result<std::unique_ptr<OrtValue, Releaser>> Session::run(std::span<const NamedInput> inputs) {
  // Two parallel arrays: the name and the value at the same index belong together. They hold
  // borrowed pointers, so the inputs must outlive the call.
  std::vector<const char*> names;
  std::vector<const OrtValue*> values;
  for (const NamedInput& input : inputs) {
    names.push_back(input.name);
    values.push_back(input.tensor->get());
  }
  const char* output_name = first_output_name_.c_str();
  // Left null so that ORT allocates the output itself; the returned handle then owns it.
  OrtValue* output = nullptr;
  if (OrtStatus* status = loaded_api().Run(session_.get(), nullptr, names.data(), values.data(),
                                           values.size(), &output_name, 1, &output)) {
    return fail(take_error(status));
  }
  return std::unique_ptr<OrtValue, Releaser>(output);
}

// Takes over the value: on an error it is released, on success it moves into the result.
Result<FloatTensor> Session::read_floats(std::unique_ptr<OrtValue, Releaser> value) {
  const OrtApi& api = loaded_api();
  int is_tensor = 0;
  if (OrtStatus* status = api.IsTensor(value.get(), &is_tensor)) return fail(take_error(status));
  if (is_tensor == 0) return fail("the first output is not a tensor");
  OrtTensorTypeAndShapeInfo* raw_info = nullptr;
  if (OrtStatus* status = api.GetTensorTypeAndShape(value.get(), &raw_info)) return fail(take_error(status));
  // Releaser has no overload for this type, so the handle brings its own deleter.
  std::unique_ptr<OrtTensorTypeAndShapeInfo, void (*)(OrtTensorTypeAndShapeInfo*)> info(
      raw_info, [](OrtTensorTypeAndShapeInfo* p) { loaded_api().ReleaseTensorTypeAndShapeInfo(p); });
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  if (OrtStatus* status = api.GetTensorElementType(info.get(), &type)) return fail(take_error(status));
  // Must come before the cast to float below, which would misread the bytes of another element
  // type.
  if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
    return fail("the first output holds element type " + std::to_string(static_cast<int>(type)) +
                ", not 32-bit floats");
  }
  std::size_t rank = 0;
  if (OrtStatus* status = api.GetDimensionsCount(info.get(), &rank)) return fail(take_error(status));
  FloatTensor tensor;
  tensor.shape.resize(rank);
  if (OrtStatus* status = api.GetDimensions(info.get(), tensor.shape.data(), rank))
    return fail(take_error(status));
  std::size_t count = 0;
  if (OrtStatus* status = api.GetTensorShapeElementCount(info.get(), &count)) return fail(take_error(status));
  void* data = nullptr;
  // An output without elements, such as [1, 3, 0], skips the fetch and gives an empty span over a
  // null pointer.
  if (count > 0) {
    if (OrtStatus* status = api.GetTensorMutableData(value.get(), &data)) return fail(take_error(status));
  }
  tensor.data = std::span<const float>(static_cast<const float*>(data), count);
  // Moving the handle does not move the ORT value, so the span set above still points at its data.
  tensor.owner = std::move(value);
  return tensor;
}

}  // namespace qb::catalog::onnx
