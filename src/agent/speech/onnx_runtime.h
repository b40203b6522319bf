#pragma once
// ONNX Runtime reached through its C interface, loaded at run time: the shared library is found
// by path and opened with dlopen, its function table fetched for API version 22, and only the
// few entries the neural voice needs are called, by their place in that table. A missing or too
// old library is an error like any other, never a failed start of the application.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "framework/core/result.h"

namespace halvex::agent {

class OrtApiTable;

// One input of a run: a named tensor over memory the caller keeps alive during the run.
struct OrtInput {
  std::string name;
  enum class Type { Float, Int64 } type;
  const void* data;
  size_t bytes;
  std::vector<int64_t> shape;
};

// A loaded model. Runs must not overlap (the caller serialises them).
class OrtModel {
 public:
  ~OrtModel();
  OrtModel(const OrtModel&) = delete;
  OrtModel& operator=(const OrtModel&) = delete;

  const std::vector<std::string>& inputs() const { return inputs_; }
  const std::vector<std::string>& outputs() const { return outputs_; }

  // Runs with `inputs` and reads `output` as 32-bit floats, flattened. Errors name the step:
  // "tensor {input}: {}" for a tensor that could not be made, "run: {}", "output: {}".
  struct RunError {
    enum class Step { Tensor, Run, Output } step;
    std::string input;  // for Tensor
    std::string message;
  };
  std::variant<std::vector<float>, RunError> run(const std::vector<OrtInput>& inputs, const std::string& output);

 private:
  friend Result<std::unique_ptr<OrtModel>> load_ort_model(const std::filesystem::path&, const std::filesystem::path&);
  OrtModel() = default;
  std::shared_ptr<const OrtApiTable> api_;
  void* session_ = nullptr;
  std::vector<std::string> inputs_;
  std::vector<std::string> outputs_;
};

// Opens the library (once per process and path), the process-wide environment (once), default
// session options (no provider added: the CPU runs the model) and a session from `model`.
// Errors: "ONNX init failed: {}" for the library, environment and options, "couldn't load the
// Kokoro model: {}" for the session.
Result<std::unique_ptr<OrtModel>> load_ort_model(const std::filesystem::path& library,
                                                 const std::filesystem::path& model);

}  // namespace halvex::agent
