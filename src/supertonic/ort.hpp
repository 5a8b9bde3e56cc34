#pragma once
// The few ONNX Runtime operations the voice needs, over its C interface: one process-wide environment,
// sessions loaded from files, tensors over buffers the program owns, and runs with named inputs whose
// outputs are all fetched and then read by name. Failures are texts.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct OrtSession;

namespace app::supertonic::ort {

struct SessionDeleter {
  void operator()(OrtSession* session) const;
};

// One loaded model; releasing it frees the runtime's session.
using Session = std::unique_ptr<OrtSession, SessionDeleter>;

// One model input: a tensor of 32-bit floats or signed 64-bit integers over a buffer owned here, which
// lives until the run that takes it has returned.
struct Input {
  std::string name;
  std::vector<std::int64_t> shape;
  std::vector<float> floats;
  std::vector<std::int64_t> ints;
  bool is_int = false;
};

Input float_input(std::string name, std::vector<std::int64_t> shape, std::vector<float> values);
Input int_input(std::string name, std::vector<std::int64_t> shape, std::vector<std::int64_t> values);

// A float output copied out of the runtime.
struct Output {
  std::string name;
  std::vector<std::int64_t> shape;
  std::vector<float> values;
};

// Loads `file_name` from `folder` ("name: reason" on failure; the runtime's text alone when the
// environment or the session options cannot be made).
std::expected<Session, std::string> load_session(const std::filesystem::path& folder, std::string_view file_name);

// Runs `session` with the inputs in order and reads the named outputs as 32-bit floats. `model` names
// the model in failure texts.
std::expected<std::vector<Output>, std::string> run(OrtSession& session, std::string_view model,
                                                    const std::vector<Input>& inputs,
                                                    const std::vector<std::string>& outputs);

// True once the process-wide environment exists (it is never released).
bool environment_created();

}  // namespace app::supertonic::ort
