/*
 * Wraps the runtime's C interface so that handles are owned by smart pointers and each failing
 * status becomes a text. Loading a session first makes or reuses the one process-wide environment,
 * which is guarded by a mutex. A run wraps the caller's buffers as tensors without copying them,
 * asks the runtime for every output of the model, and copies out just the wanted ones. The inputs
 * must therefore stay alive and unchanged until the run returns, while the results are independent
 * of the runtime.
 */
#include "supertonic/ort.hpp"

#include <onnxruntime_c_api.h>

#include <mutex>

#include "lib/base/log.hpp"
#include "supertonic/checked.hpp"

namespace app::supertonic::ort {
namespace {

constexpr std::string_view kLogTarget = "onnxruntime";

// The table is looked up on the first call and kept; initialization of a local static is
// thread-safe.
const OrtApi& api() {
  static const OrtApi* table = OrtGetApiBase()->GetApi(ORT_API_VERSION);
  return *table;
}

// Takes the status's text and releases it.
std::string status_text(OrtStatus* status) {
  std::string text = api().GetErrorMessage(status);
  api().ReleaseStatus(status);
  return text;
}

// The release function is a template argument, so the deleter holds no state and the smart pointer
// needs no stored function pointer.
template <class T, void (*Release)(T*)>
struct Releaser {
  void operator()(T* p) const { if (p) Release(p); }
};
// These wrappers exist because the runtime's release functions are reached through a table at run
// time and so cannot be template arguments themselves.
void release_options(OrtSessionOptions* p) { api().ReleaseSessionOptions(p); }
void release_value(OrtValue* p) { api().ReleaseValue(p); }
void release_memory_info(OrtMemoryInfo* p) { api().ReleaseMemoryInfo(p); }
void release_shape_info(OrtTensorTypeAndShapeInfo* p) { api().ReleaseTensorTypeAndShapeInfo(p); }
using OptionsPtr = std::unique_ptr<OrtSessionOptions, Releaser<OrtSessionOptions, release_options>>;
using ValuePtr = std::unique_ptr<OrtValue, Releaser<OrtValue, release_value>>;
using MemoryInfoPtr = std::unique_ptr<OrtMemoryInfo, Releaser<OrtMemoryInfo, release_memory_info>>;
using ShapeInfoPtr = std::unique_ptr<OrtTensorTypeAndShapeInfo, Releaser<OrtTensorTypeAndShapeInfo, release_shape_info>>;

// Fatal messages share the default branch with errors.
lib::LogLevel log_level(OrtLoggingLevel severity) {
  switch (severity) {
    case ORT_LOGGING_LEVEL_VERBOSE: return lib::LogLevel::Trace;
    case ORT_LOGGING_LEVEL_INFO: return lib::LogLevel::Info;
    case ORT_LOGGING_LEVEL_WARNING: return lib::LogLevel::Warn;
    default: return lib::LogLevel::Error;
  }
}

// Runs as a callback from inside the runtime, so the signature and calling convention must match
// its logging type. Null strings become empty ones, since building a std::string from null is
// undefined.
void ORT_API_CALL log_from_runtime(void*, OrtLoggingLevel severity, const char*, const char* logid,
                                   const char* code_location, const char* message) {
  std::string line = std::string(logid ? logid : "") + " " + (code_location ? code_location : "") + " " +
                     (message ? message : "");
  lib::log(log_level(severity), kLogTarget, line);
}

// Guards process_env. It stays locked during creation, so two first callers cannot each make an
// environment.
std::mutex env_mutex;
OrtEnv* process_env = nullptr;  // process-wide, created on first use and never released

std::expected<OrtEnv*, std::string> environment() {
  std::lock_guard lock(env_mutex);
  if (process_env) return process_env;
  OrtEnv* env = nullptr;
  // The most detailed level is requested, so the runtime does not hold messages back by severity
  // and log_from_runtime gets to map them all.
  if (OrtStatus* s = api().CreateEnvWithCustomLogger(log_from_runtime, nullptr, ORT_LOGGING_LEVEL_VERBOSE,
                                                     "default", &env))
    return std::unexpected(status_text(s));
  // On failure the new environment is released and process_env stays null, so the next call starts
  // again from the beginning.
  if (OrtStatus* s = api().EnableTelemetryEvents(env)) {
    std::string text = status_text(s);
    api().ReleaseEnv(env);
    return std::unexpected(text);
  }
  process_env = env;
  return env;
}

// The efficiency device policy only exists from API 22; on Linux the CPU provider is the only one, so
// its absence changes nothing but is said once.
void set_device_policy(OrtSessionOptions* options) {
#if ORT_API_VERSION >= 22
  // The policy is only a preference: a refusal is dropped and loading goes on, but the status
  // still has to be released.
  if (OrtStatus* s = api().SessionOptionsSetEpSelectionPolicy(options, OrtExecutionProviderDevicePolicy_MAX_EFFICIENCY))
    api().ReleaseStatus(s);
#else
  (void)options;
  static std::once_flag said;
  std::call_once(said, [] {
    lib::log(lib::LogLevel::Info, kLogTarget,
             "execution-provider device policy unavailable in this runtime's API; using its default provider");
  });
#endif
}

// The tensor borrows the input's buffer and does not own it, so the Input must outlive the
// returned value.
std::expected<ValuePtr, std::string> make_tensor(const OrtMemoryInfo* memory, const Input& input) {
  // The buffer must hold exactly what the shape names; the runtime would accept a longer one.
  std::uint64_t needed = 1;
  // Shape {1, 3} gives 1 * 1 * 3 = 3 values. An empty shape leaves 1, a scalar, and a zero dim
  // gives 0. The sign is tested before the cast, which would turn -1 into a huge count.
  for (std::int64_t d : input.shape) {
    auto next = d < 0 ? std::nullopt : checked_mul(needed, std::uint64_t(d));
    if (!next) return std::unexpected(input.name + ": invalid tensor shape");
    needed = *next;
  }
  std::size_t held = input.is_int ? input.ints.size() : input.floats.size();
  if (needed != held)
    return std::unexpected(input.name + ": tensor of " + std::to_string(held) + " values does not fit a shape of " +
                           std::to_string(needed));
  // The C function takes a mutable pointer even for data that is only an input, hence the
  // const_cast.
  void* data = input.is_int ? static_cast<void*>(const_cast<std::int64_t*>(input.ints.data()))
                            : static_cast<void*>(const_cast<float*>(input.floats.data()));
  // The runtime wants bytes, not elements: three floats are 12 bytes, three integers 24.
  size_t bytes = input.is_int ? input.ints.size() * sizeof(std::int64_t) : input.floats.size() * sizeof(float);
  auto type = input.is_int ? ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64 : ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
  OrtValue* value = nullptr;
  if (OrtStatus* s = api().CreateTensorWithDataAsOrtValue(memory, data, bytes, input.shape.data(),
                                                          input.shape.size(), type, &value))
    return std::unexpected(input.name + ": " + status_text(s));
  return ValuePtr(value);
}

// Asks the session for its output names in index order; run relies on that order to pair names
// with values.
std::expected<std::vector<std::string>, std::string> output_names(OrtSession& session, std::string_view model) {
  auto fail = [&](OrtStatus* s) { return std::unexpected(std::string(model) + ": " + status_text(s)); };
  OrtAllocator* allocator = nullptr;
  if (OrtStatus* s = api().GetAllocatorWithDefaultOptions(&allocator)) return fail(s);
  size_t count = 0;
  if (OrtStatus* s = api().SessionGetOutputCount(&session, &count)) return fail(s);
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    if (OrtStatus* s = api().SessionGetOutputName(&session, i, allocator, &name)) return fail(s);
    // The name belongs to the runtime's allocator, so it is copied before being freed. A failed
    // free is ignored because the copy is already held.
    names.emplace_back(name);
    if (OrtStatus* s = api().AllocatorFree(allocator, name)) api().ReleaseStatus(s);
  }
  return names;
}

// Checks that the value is a tensor of floats before touching its data, because the raw pointer is
// cast to float without any further test.
std::expected<Output, std::string> read_output(OrtValue* value, const std::string& name) {
  auto fail = [&](OrtStatus* s) { return std::unexpected(name + ": " + status_text(s)); };
  int is_tensor = 0;
  if (OrtStatus* s = api().IsTensor(value, &is_tensor)) return fail(s);
  OrtTensorTypeAndShapeInfo* raw_info = nullptr;
  if (!is_tensor) return std::unexpected(name + ": output is not a tensor");
  if (OrtStatus* s = api().GetTensorTypeAndShape(value, &raw_info)) return fail(s);
  // Owned from here on, so the early returns below release it.
  ShapeInfoPtr info(raw_info);
  ONNXTensorElementDataType type{};
  if (OrtStatus* s = api().GetTensorElementType(info.get(), &type)) return fail(s);
  if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
    return std::unexpected(name + ": output is not a tensor of 32-bit floats");
  size_t rank = 0, count = 0;
  if (OrtStatus* s = api().GetDimensionsCount(info.get(), &rank)) return fail(s);
  // The rank has to be known first: GetDimensions writes that many entries into the shape, which
  // must already have the room.
  Output out{name, std::vector<std::int64_t>(rank), {}};
  if (OrtStatus* s = api().GetDimensions(info.get(), out.shape.data(), rank)) return fail(s);
  if (OrtStatus* s = api().GetTensorShapeElementCount(info.get(), &count)) return fail(s);
  void* data = nullptr;
  // A tensor with a zero dim has no elements; its data is not requested and values stays empty.
  if (count > 0) {
    if (OrtStatus* s = api().GetTensorMutableData(value, &data)) return fail(s);
    const float* first = static_cast<const float*>(data);
    // Copied because the runtime's buffer goes away with the OrtValue when run returns.
    out.values.assign(first, first + count);
  }
  return out;
}

}  // namespace

void SessionDeleter::operator()(OrtSession* session) const {
  if (session) api().ReleaseSession(session);
}

// is_int decides which of the two vectors make_tensor reads; the other one stays empty.
Input float_input(std::string name, std::vector<std::int64_t> shape, std::vector<float> values) {
  return Input{std::move(name), std::move(shape), std::move(values), {}, false};
}

Input int_input(std::string name, std::vector<std::int64_t> shape, std::vector<std::int64_t> values) {
  return Input{std::move(name), std::move(shape), {}, std::move(values), true};
}

// Takes the same lock as creation, so it waits for one in progress and then sees its result.
bool environment_created() {
  std::lock_guard lock(env_mutex);
  return process_env != nullptr;
}

std::expected<Session, std::string> load_session(const std::filesystem::path& folder, std::string_view file_name) {
  auto env = environment();
  if (!env) return std::unexpected(env.error());
  OrtSessionOptions* raw_options = nullptr;
  if (OrtStatus* s = api().CreateSessionOptions(&raw_options)) return std::unexpected(status_text(s));
  OptionsPtr options(raw_options);
  set_device_policy(options.get());

  std::filesystem::path path = folder / file_name;
  std::error_code ec;
  // Tested up front so that the message can give the full path. The error_code form does not
  // throw, and a path that cannot be examined counts as not there.
  if (!std::filesystem::exists(path, ec))
    return std::unexpected(std::string(file_name) + ": no model file at " + path.string());
  OrtSession* session = nullptr;
  if (OrtStatus* s = api().CreateSession(*env, path.c_str(), options.get(), &session))
    return std::unexpected(std::string(file_name) + ": " + status_text(s));
  return Session(session);
}

// Results come back in the order of `wanted`, not in the model's order, so a caller that asks for
// one name reads element 0.
std::expected<std::vector<Output>, std::string> run(OrtSession& session, std::string_view model,
                                                    const std::vector<Input>& inputs,
                                                    const std::vector<std::string>& wanted) {
  OrtMemoryInfo* raw_memory = nullptr;
  if (OrtStatus* s = api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &raw_memory))
    return std::unexpected(std::string(model) + ": " + status_text(s));
  MemoryInfoPtr memory(raw_memory);

  // `values` owns the tensors, while the other two vectors borrow pointers in the same order for
  // the C call.
  std::vector<ValuePtr> values;
  std::vector<const OrtValue*> input_values;
  std::vector<const char*> input_names;
  for (const Input& input : inputs) {
    auto tensor = make_tensor(memory.get(), input);
    if (!tensor) return std::unexpected(tensor.error());
    // Read before the move below empties the smart pointer; the OrtValue itself stays where it is.
    input_values.push_back(tensor->get());
    input_names.push_back(input.name.c_str());
    values.push_back(std::move(*tensor));
  }

  auto names = output_names(session, model);
  if (!names) return std::unexpected(names.error());
  // These pointers refer to the strings in `names`, which must not change until Run has returned.
  std::vector<const char*> out_names;
  for (const auto& n : *names) out_names.push_back(n.c_str());
  // A null entry tells the runtime to allocate that output itself.
  std::vector<OrtValue*> raw_outputs(out_names.size(), nullptr);
  OrtStatus* s = api().Run(&session, nullptr, input_names.data(), input_values.data(), input_values.size(),
                           out_names.data(), out_names.size(), raw_outputs.data());
  // Ownership is taken before the status is looked at, so outputs already filled in are released
  // even when the run failed. Entries still null are harmless.
  std::vector<ValuePtr> outputs;
  for (OrtValue* v : raw_outputs) outputs.emplace_back(v);
  if (s) return std::unexpected(std::string(model) + ": " + status_text(s));

  std::vector<Output> result;
  for (const std::string& name : wanted) {
    // Outputs were fetched for all names, so the index found here also selects the matching value.
    size_t i = 0;
    while (i < names->size() && (*names)[i] != name) ++i;
    if (i == names->size()) return std::unexpected(std::string(model) + ": no output named " + name);
    auto out = read_output(outputs[i].get(), name);
    if (!out) return std::unexpected(out.error());
    result.push_back(std::move(*out));
  }
  return result;
}

}  // namespace app::supertonic::ort
