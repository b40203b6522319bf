/*
 * Reaches ONNX Runtime through one table of function pointers: a caller picks an entry by its
 * index and casts it to the C signature it spells out. load_ort_model gets the table and
 * environment from open_runtime, creates a session and reads its input and output names.
 * OrtModel::run then wraps the caller's buffers as tensors, executes the session and copies one
 * output out. Calls that can fail return a status, which OrtApiTable::take turns into text and
 * releases, an empty string meaning success.
 */
#include "agent/speech/onnx_runtime.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace halvex::agent {

// Our own declarations of the entries used. The table is a struct made only of function
// pointers to which new entries are only ever appended, so an entry's place never changes; the
// places below are those of API version 22. Every object is opaque to us.
namespace ort {
struct Status;
struct Env;
struct Session;
struct SessionOptions;
struct Value;
struct MemoryInfo;
struct Allocator;
struct TensorTypeAndShapeInfo;
struct RunOptions;

constexpr uint32_t kApiVersion = 22;
constexpr int kLoggingWarning = 2;
constexpr int kElementFloat = 1;
constexpr int kElementInt64 = 7;
constexpr int kArenaAllocator = 1;
constexpr int kMemTypeDefault = 0;

struct ApiBase {
  const void* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)();
};

// Indexes count pointers from the start of the table, not bytes: GetErrorMessage = 2 is the third
// pointer. The compiler cannot notice a wrong index, which would call another function with the
// wrong arguments.
enum Entry : size_t {
  GetErrorMessage = 2,
  CreateEnv = 3,
  CreateSession = 7,
  Run = 9,
  CreateSessionOptions = 10,
  SessionGetInputCount = 30,
  SessionGetOutputCount = 31,
  SessionGetInputName = 36,
  SessionGetOutputName = 37,
  CreateTensorWithDataAsOrtValue = 49,
  GetTensorMutableData = 51,
  GetTensorElementType = 60,
  GetTensorShapeElementCount = 64,
  GetTensorTypeAndShape = 65,
  CreateCpuMemoryInfo = 69,
  AllocatorFree = 76,
  GetAllocatorWithDefaultOptions = 78,
  ReleaseEnv = 92,
  ReleaseStatus = 93,
  ReleaseMemoryInfo = 94,
  ReleaseSession = 95,
  ReleaseValue = 96,
  ReleaseTensorTypeAndShapeInfo = 99,
  ReleaseSessionOptions = 100,
};
}  // namespace ort

class OrtApiTable {
 public:
  explicit OrtApiTable(const void* api) : table_(static_cast<const void* const*>(api)) {}

  // The cast checks nothing, so Fn must match the entry's C signature exactly, including each
  // pointer level.
  template <class Fn>
  Fn at(ort::Entry entry) const {
    return reinterpret_cast<Fn>(const_cast<void*>(table_[entry]));
  }

  // The status's message, releasing it; "" for success (a null status).
  std::string take(ort::Status* status) const {
    if (!status) return "";
    const char* text = at<const char* (*)(const ort::Status*)>(ort::GetErrorMessage)(status);
    // The text belongs to the status, so it is copied before the status is released.
    std::string out = text ? text : "unknown error";
    // Callers read an empty string as success, so a failure without a message must still yield
    // some text.
    if (out.empty()) out = "unknown error";
    at<void (*)(ort::Status*)>(ort::ReleaseStatus)(status);
    return out;
  }

  ort::Env* env = nullptr;  // the process-wide environment, never released

 private:
  const void* const* table_;
};

namespace {

using StatusPtr = ort::Status*;

// The library and its environment, once per path for the life of the process (ONNX Runtime's
// environment is meant to be created once).
Result<std::shared_ptr<const OrtApiTable>> open_runtime(const std::filesystem::path& library) {
  // The lock is held for the whole load, so two threads asking for the same path at once cannot
  // create two environments. Failures are not stored in the map, and a later call tries again.
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const OrtApiTable>> opened;
  std::lock_guard g(mutex);
  if (auto it = opened.find(library.string()); it != opened.end()) return it->second;
  // RTLD_NOW resolves the library's functions here, so a missing symbol is an error from dlopen
  // rather than a crash in a later call. RTLD_LOCAL keeps its symbols from resolving those of
  // libraries loaded afterwards.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return fail("couldn't load " + library.string() + ": " + (why ? why : "unknown error"));
  }
  auto get_base = reinterpret_cast<const ort::ApiBase* (*)()>(::dlsym(handle, "OrtGetApiBase"));
  if (!get_base) return fail(library.string() + " has no OrtGetApiBase");
  const ort::ApiBase* base = get_base();
  // A library too old for the requested version answers null, which is why its own version goes
  // into the error.
  const void* api = base ? base->GetApi(ort::kApiVersion) : nullptr;
  if (!api) {
    std::string version = base && base->GetVersionString ? base->GetVersionString() : "unknown";
    return fail("ONNX Runtime " + version + " does not offer API version 22");
  }
  auto table = std::make_shared<OrtApiTable>(api);
  ort::Env* env = nullptr;
  std::string error = table->take(table->at<StatusPtr (*)(int, const char*, ort::Env**)>(ort::CreateEnv)(
      ort::kLoggingWarning, "halvex-voice", &env));
  if (!error.empty()) return fail(error);
  // The environment is set before the table is shared, because afterwards it is handed out as
  // const.
  table->env = env;
  opened[library.string()] = table;
  return std::shared_ptr<const OrtApiTable>(table);
}

// An empty list can mean a failure or a model with no such names, so callers must look at `error`
// to tell them apart.
std::vector<std::string> names(const OrtApiTable& api, void* session, bool inputs, std::string& error) {
  auto* s = static_cast<const ort::Session*>(session);
  size_t count = 0;
  error = api.take(api.at<StatusPtr (*)(const ort::Session*, size_t*)>(inputs ? ort::SessionGetInputCount
                                                                              : ort::SessionGetOutputCount)(s, &count));
  if (!error.empty()) return {};
  ort::Allocator* allocator = nullptr;
  error = api.take(api.at<StatusPtr (*)(ort::Allocator**)>(ort::GetAllocatorWithDefaultOptions)(&allocator));
  if (!error.empty()) return {};
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    error = api.take(api.at<StatusPtr (*)(const ort::Session*, size_t, ort::Allocator*, char**)>(
        inputs ? ort::SessionGetInputName : ort::SessionGetOutputName)(s, i, allocator, &name));
    if (!error.empty()) return {};
    out.emplace_back(name ? name : "");
    // The runtime allocated the name, so it goes back through the same allocator once copied.
    api.take(api.at<StatusPtr (*)(ort::Allocator*, void*)>(ort::AllocatorFree)(allocator, name));
  }
  return out;
}

}  // namespace

OrtModel::~OrtModel() {
  // The body runs before the members are destroyed, so api_ still holds the table needed for the
  // release.
  if (session_) api_->at<void (*)(ort::Session*)>(ort::ReleaseSession)(static_cast<ort::Session*>(session_));
}

Result<std::unique_ptr<OrtModel>> load_ort_model(const std::filesystem::path& library,
                                                 const std::filesystem::path& model) {
  auto api = open_runtime(library);
  if (!api) return fail("ONNX init failed: " + api.error());
  const OrtApiTable& t = **api;
  ort::SessionOptions* options = nullptr;
  std::string error = t.take(t.at<StatusPtr (*)(ort::SessionOptions**)>(ort::CreateSessionOptions)(&options));
  if (!error.empty()) return fail("ONNX init failed: " + error);
  ort::Session* session = nullptr;
  error = t.take(t.at<StatusPtr (*)(const ort::Env*, const char*, const ort::SessionOptions*, ort::Session**)>(
      ort::CreateSession)(t.env, model.c_str(), options, &session));
  // The options are needed only while the session is created. Releasing them before the error is
  // looked at covers both outcomes.
  t.at<void (*)(ort::SessionOptions*)>(ort::ReleaseSessionOptions)(options);
  if (!error.empty()) return fail("couldn't load the Kokoro model: " + error);
  // From here the model owns the session, so a failure while reading the names releases it through
  // the destructor. The constructor is private, which rules out make_unique.
  std::unique_ptr<OrtModel> loaded(new OrtModel);
  loaded->api_ = *api;
  loaded->session_ = session;
  loaded->inputs_ = names(t, session, true, error);
  if (error.empty()) loaded->outputs_ = names(t, session, false, error);
  if (!error.empty()) return fail("couldn't load the Kokoro model: " + error);
  return loaded;
}

std::variant<std::vector<float>, OrtModel::RunError> OrtModel::run(const std::vector<OrtInput>& inputs,
                                                                   const std::string& output) {
  const OrtApiTable& t = *api_;
  auto release_value = t.at<void (*)(ort::Value*)>(ort::ReleaseValue);
  ort::MemoryInfo* memory = nullptr;
  std::string error = t.take(t.at<StatusPtr (*)(int, int, ort::MemoryInfo**)>(ort::CreateCpuMemoryInfo)(
      ort::kArenaAllocator, ort::kMemTypeDefault, &memory));
  if (!error.empty()) return RunError{RunError::Step::Tensor, inputs.empty() ? "" : inputs[0].name, error};

  std::vector<ort::Value*> values;
  // Releases the tensors made so far and the memory description. It must run once on each way out
  // after `memory` exists.
  auto cleanup = [&] {
    for (ort::Value* v : values) release_value(v);
    t.at<void (*)(ort::MemoryInfo*)>(ort::ReleaseMemoryInfo)(memory);
  };
  for (const auto& in : inputs) {
    ort::Value* value = nullptr;
    // The tensor borrows in.data without copying, so in.bytes must cover the shape: an Int64 input
    // of shape {1, 12} needs 96 bytes.
    error =
        t.take(t.at<StatusPtr (*)(const ort::MemoryInfo*, void*, size_t, const int64_t*, size_t, int, ort::Value**)>(
            ort::CreateTensorWithDataAsOrtValue)(
            memory, const_cast<void*>(in.data), in.bytes, in.shape.data(), in.shape.size(),
            in.type == OrtInput::Type::Float ? ort::kElementFloat : ort::kElementInt64, &value));
    if (!error.empty()) {
      cleanup();
      return RunError{RunError::Step::Tensor, in.name, error};
    }
    // Values are added in input order, so values[i] belongs to input_names[i] in the call below.
    values.push_back(value);
  }

  std::vector<const char*> input_names;
  for (const auto& in : inputs) input_names.push_back(in.name.c_str());
  const char* output_name = output.c_str();
  // A null result asks the runtime to allocate the output itself, so its length need not be known
  // beforehand.
  ort::Value* result = nullptr;
  error = t.take(t.at<StatusPtr (*)(ort::Session*, const ort::RunOptions*, const char* const*, const ort::Value* const*,
                                    size_t, const char* const*, size_t, ort::Value**)>(ort::Run)(
      static_cast<ort::Session*>(session_), nullptr, input_names.data(), values.data(), values.size(), &output_name, 1,
      &result));
  cleanup();
  if (!error.empty()) return RunError{RunError::Step::Run, "", error};

  // A lambda lets each early return below lead to the single release of `result` after it.
  auto read = [&]() -> Result<std::vector<float>> {
    ort::TensorTypeAndShapeInfo* info = nullptr;
    std::string e = t.take(t.at<StatusPtr (*)(const ort::Value*, ort::TensorTypeAndShapeInfo**)>(
        ort::GetTensorTypeAndShape)(result, &info));
    if (!e.empty()) return fail(e);
    int type = 0;
    size_t count = 0;
    // The count is the product of the dimensions, so an output of shape {1, 24000} gives 24000
    // floats.
    e = t.take(t.at<StatusPtr (*)(const ort::TensorTypeAndShapeInfo*, int*)>(ort::GetTensorElementType)(info, &type));
    if (e.empty())
      e = t.take(t.at<StatusPtr (*)(const ort::TensorTypeAndShapeInfo*, size_t*)>(ort::GetTensorShapeElementCount)(
          info, &count));
    t.at<void (*)(ort::TensorTypeAndShapeInfo*)>(ort::ReleaseTensorTypeAndShapeInfo)(info);
    if (!e.empty()) return fail(e);
    // Checked before the buffer is read as floats, since elements of another type would turn into
    // noise or be read with the wrong size.
    if (type != ort::kElementFloat) return fail("the output is not a float tensor");
    void* data = nullptr;
    e = t.take(t.at<StatusPtr (*)(ort::Value*, void**)>(ort::GetTensorMutableData)(result, &data));
    if (!e.empty()) return fail(e);
    const float* floats = static_cast<const float*>(data);
    // Copied because the buffer belongs to `result`, which is released next.
    return std::vector<float>(floats, floats + count);
  };
  auto samples = read();
  release_value(result);
  if (!samples) return RunError{RunError::Step::Output, "", samples.error()};
  return std::move(*samples);
}

}  // namespace halvex::agent
