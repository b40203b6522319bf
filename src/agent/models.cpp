/*
 * Keeps the catalogue of speech models and fetches, lists and deletes model files under the
 * application's data folder. A start function checks for existing files, claims a key in the
 * in-flight registry and hands the work to a detached thread, which reports through progress
 * events and one final ready event. That final event also frees the key, so each path through a
 * download has to send it. A file counts as downloaded when it exists under its final name, which
 * it gets only after its digest was accepted.
 */
#include "agent/models.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "framework/core/download.h"
#include "framework/core/log.h"
#include "framework/core/sha256.h"

namespace halvex::agent {
namespace {

// Far above the largest model file (547 MB): a host that never stops sending is cut off.
constexpr size_t kModelFileCap = size_t{2} << 30;

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// An error while looking, such as a folder that can't be read, counts as absent and doesn't throw.
bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Downloads that are running, by their ".part" file: a second start of the same download while
// the first runs joins it (its events are the first one's) instead of writing the same file.
class InFlight {
 public:
  // True only for the first caller; while the key is held, later ones get false and must not
  // start.
  bool claim(const std::string& key) {
    std::lock_guard g(mutex_);
    return keys_.insert(key).second;
  }
  void release(const std::string& key) {
    std::lock_guard g(mutex_);
    keys_.erase(key);
  }

 private:
  std::mutex mutex_;
  std::set<std::string> keys_;
};

// Shared by the whole process, since the downloads of separate calls have to see each other.
InFlight& in_flight() {
  static InFlight registry;
  return registry;
}

// The download's host whose final report first lets the same download start again, so a caller
// that starts over on that report is never taken for a second start of the running one.
DownloadHost releasing(const DownloadHost& host, const std::string& key) {
  DownloadHost out = host;
  out.emit = [emit = host.emit, key](const std::string& name, nlohmann::ordered_json payload) {
    // Both success and failure arrive as this event, so either one frees the key; progress events
    // pass through without touching it.
    if (name == kModelReadyEvent) in_flight().release(key);
    emit(name, std::move(payload));
  };
  return out;
}

// The thread is detached and outlives its caller, so `body` must own what it uses. If no thread
// can be created the process aborts, so callers have no failure to handle and no claimed key is
// left behind.
void start_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    log_line("failed to spawn thread");
    std::abort();
  }
}

// How a failed download reads; `finish` names the file in the rename's failure.
std::string download_error(const DownloadFailure& failure, const std::string& finish) {
  switch (failure.stage) {
    case DownloadStage::Create: return "couldn't create file: " + failure.detail;
    case DownloadStage::Request:
    case DownloadStage::Status: return "download request failed: " + failure.detail;
    case DownloadStage::Read: return "download read error: " + failure.detail;
    case DownloadStage::Write: return "write error: " + failure.detail;
    // The mismatch text is already a full sentence and goes out without a prefix.
    case DownloadStage::Verify: break;
    case DownloadStage::Finish: return "couldn't finalize " + finish + ": " + failure.detail;
  }
  return failure.detail;
}

// Fetches `url` into `target` through `part`; the file is kept only when its digest
// is one of `accepted`, else `mismatch` (given the actual digest) is the error.
Result<uint64_t> fetch_model_file(const std::string& url, const std::filesystem::path& part,
                                  const std::filesystem::path& target, const std::vector<std::string>& accepted,
                                  const std::string& finish,
                                  const std::function<void(std::optional<uint64_t>)>& on_length,
                                  const std::function<void(uint64_t)>& report,
                                  const std::function<std::string(const std::string&)>& mismatch) {
  // Other schemes are refused before any file is created.
  auto address = http_address(url);
  if (!address || (address->scheme != "http" && address->scheme != "https"))
    return fail("download request failed: unsupported address " + url);
  // Blocks until the download has ended, which is why the callbacks may refer to the caller's
  // locals.
  auto done = download_file({.url = url,
                             .policy = {.connect = std::chrono::seconds(30),
                                        .stall = std::chrono::seconds(60),
                                        .redirects = RedirectRule::SameScheme,
                                        .max_redirects = 5,
                                        .body_cap = kModelFileCap,
                                        .error_status_fails = true,
                                        .user_agent = "halvex-desktop"},
                             .target = target,
                             .part = part,
                             .on_length = on_length,
                             .on_progress = report,
                             .verify = [&](const DownloadedFile& file) -> Result<void> {
                               if (!digest_accepted(accepted, file.sha256)) return fail(mismatch(file.sha256));
                               return {};
                             }});
  if (!done) return fail(download_error(done.error(), finish));
  return done->size;
}

// The hosts' own published values (the same in several independent sources), so a truncated,
// swapped or tampered file is never loaded whatever an install's settings say.
constexpr std::pair<std::string_view, std::string_view> kPublishedDigests[] = {
    {"ggml-tiny.en.bin", "921e4cf8686fdd993dcd081a5da5b6c365bfde1162e72b08d75ac75289920b1f"},
    {"ggml-base.en.bin", "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002"},
    {"ggml-small.en.bin", "c6138d6d58ecc8322097e0f987c32f1be8bb0a18532a3f88f734d1bbf9c41e5d"},
    {"ggml-small.bin", "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b"},
    {"ggml-large-v3-turbo-q5_0.bin", "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2"},
    {"voices-v1.0.bin", "bca610b8308e8d99f32e6fe4197e7ec01679264efed0cac9140fe9c29f1fbf7d"},
    {"kokoro-v1.0.int8.onnx", "6e742170d309016e5891a994e1ce1559c702a2ccd0075e67ef7157974f6406cb"},
};

// Sits beside the target in the same folder, so finishing is a rename within one file system.
std::string part_of(const std::filesystem::path& target) { return target.string() + ".part"; }

}  // namespace

// Built on first use and unchanged afterwards, so pointers into it stay valid. A new entry's file
// name also needs a line in kPublishedDigests; without one, and with no digest added by the
// settings, its download is refused.
const std::vector<SpeechModel>& speech_model_catalog() {
  static const std::vector<SpeechModel> catalog = {
      {"tiny.en", "Fast", "Quickest, lower accuracy.", "ggml-tiny.en.bin", 75, false},
      {"base.en", "Balanced", "Solid speed and accuracy for everyday speech.", "ggml-base.en.bin", 142, false},
      {"small.en", "Accurate", "Slower, but better with accents and noise.", "ggml-small.en.bin", 466, false},
      {"small", "Multilingual", "Accurate model for 90+ languages.", "ggml-small.bin", 466, true},
      {"large-v3-turbo", "Most accurate", "Best accuracy, every language. Largest download.",
       "ggml-large-v3-turbo-q5_0.bin", 547, true},
  };
  return catalog;
}

// Null for an unknown id; otherwise it points into the static catalogue and must not be freed.
const SpeechModel* find_speech_model(std::string_view id) {
  for (const auto& model : speech_model_catalog())
    if (model.id == id) return &model;
  return nullptr;
}

// An empty view means that no digest is known. The views refer to string literals, so they don't
// expire.
std::string_view published_digest(std::string_view file) {
  for (auto [name, digest] : kPublishedDigests)
    if (name == file) return digest;
  return {};
}

// Appends, so a file may have several added digests; an empty one is dropped, as it could match
// nothing.
void ModelSources::add_digest(const std::string& file, const std::string& digest) {
  if (!digest.empty()) added_digests[file].push_back(digest);
}

// The published digest comes first when there is one, and so it is the one named as expected in a
// mismatch message. An empty list means that the file can't be verified, and the download
// functions then refuse to fetch it.
std::vector<std::string> ModelSources::accepted_digests(std::string_view file) const {
  std::vector<std::string> out;
  if (auto published = published_digest(file); !published.empty()) out.emplace_back(published);
  if (auto it = added_digests.find(file); it != added_digests.end())
    for (const auto& digest : it->second)
      if (!digest.empty()) out.push_back(digest);
  return out;
}

Result<std::filesystem::path> models_dir(const std::filesystem::path& app_data_dir) {
  // An empty path would otherwise turn into a relative "models" folder in the working directory.
  if (app_data_dir.empty()) return fail("no app data dir: the data folder could not be resolved");
  std::filesystem::path dir = app_data_dir / "models";
  std::error_code ec;
  // Not an error when the folder already exists, so this can run on each call.
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("couldn't create models dir: " + os_error(ec.value()));
  return dir;
}

// Creates the parent folder too, through models_dir, whose error is passed on as it is.
Result<std::filesystem::path> kokoro_dir(const std::filesystem::path& app_data_dir) {
  auto models = models_dir(app_data_dir);
  if (!models) return models;
  std::filesystem::path dir = *models / "kokoro";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("couldn't create kokoro dir: " + os_error(ec.value()));
  return dir;
}

// Needs both files, since one without the other is an unfinished download. Creates the folder as a
// side effect, and a folder that can't be created reads as not downloaded.
bool kokoro_model_files(const std::filesystem::path& app_data_dir) {
  auto dir = kokoro_dir(app_data_dir);
  return dir && file_exists(*dir / kKokoroModelFile) && file_exists(*dir / kKokoroVoicesFile);
}

// Gives the place where the default model belongs, whether or not the file is there yet.
Result<std::filesystem::path> speech_model_path(const std::filesystem::path& app_data_dir) {
  const SpeechModel* model = find_speech_model(kDefaultSpeechModel);
  if (!model) return fail("unknown model: " + std::string(kDefaultSpeechModel));
  auto dir = models_dir(app_data_dir);
  if (!dir) return dir;
  return *dir / model->file;
}

bool default_speech_model_ready(const std::filesystem::path& app_data_dir) {
  auto path = speech_model_path(app_data_dir);
  return path && file_exists(*path);
}

// The ordered JSON type keeps the keys in the order written here.
nlohmann::ordered_json to_json(const ModelProgress& p) {
  return {{"id", p.id}, {"received", p.received}, {"total", p.total}};
}

nlohmann::ordered_json to_json(const ModelReady& r) { return {{"id", r.id}, {"ok", r.ok}, {"message", r.message}}; }

void emit_model_progress(const EmitFn& emit, const ModelProgress& progress) {
  emit(std::string(kModelProgressEvent), to_json(progress));
}

void emit_model_ready(const EmitFn& emit, const ModelReady& ready) {
  emit(std::string(kModelReadyEvent), to_json(ready));
}

// The model's fields and the download flag end up side by side in one flat object.
nlohmann::ordered_json to_json(const SpeechModelListing& l) {
  return {{"id", l.model.id},
          {"label", l.model.label},
          {"description", l.model.description},
          {"sizeMb", l.model.size_mb},
          {"multilingual", l.model.multilingual},
          {"downloaded", l.downloaded}};
}

Result<std::vector<SpeechModelListing>> list_speech_models(const std::filesystem::path& app_data_dir) {
  auto dir = models_dir(app_data_dir);
  if (!dir) return fail(dir.error());
  std::vector<SpeechModelListing> out;
  // Looks at the disk on each call, so the flags follow files that were added or removed
  // meanwhile.
  for (const auto& model : speech_model_catalog()) out.push_back({model, file_exists(*dir / model.file)});
  return out;
}

nlohmann::ordered_json to_json(const SpeechModelList& list) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& listing : list.listings) out.push_back(to_json(listing));
  return out;
}

nlohmann::ordered_json to_json(const KokoroStatus& s) {
  return {{"downloaded", s.downloaded}, {"totalMb", s.total_mb}};
}

// Success means that the download is running, was already running or wasn't needed; its outcome
// comes later as a ready event. Only an unknown id or an unusable folder is returned as an error,
// and then no event is sent.
Result<void> start_model_download(const DownloadHost& host, std::string_view id) {
  const SpeechModel* model = find_speech_model(id);
  if (!model) return fail("unknown model: " + std::string(id));
  auto dir = models_dir(host.app_data_dir);
  if (!dir) return fail(dir.error());
  std::filesystem::path target = *dir / model->file;
  if (file_exists(target)) {
    // Sent through the plain host, as no key has been claimed at this point.
    emit_model_ready(host.emit, {std::string(id), true, "Already downloaded."});
    return {};
  }
  std::string part = part_of(target);
  // Another thread is writing this part file, and its events serve this caller as well.
  if (!in_flight().claim(part)) return {};
  std::string url = host.sources.speech_model_base_url + "/" + std::string(model->file);
  auto accepted = host.sources.accepted_digests(model->file);
  // Everything is captured by value because this function returns while the thread still runs.
  start_thread([host = releasing(host, part), id = std::string(id), url, part, target, accepted] {
    download_model_file(host, id, url, part, target, accepted);
  });
  return {};
}

void download_model_file(const DownloadHost& host, const std::string& id, const std::string& url,
                         const std::filesystem::path& part, const std::filesystem::path& target,
                         const std::vector<std::string>& accepted) {
  // Stays 0 when the server gives no length, so a total of 0 in a progress event means unknown.
  uint64_t total = 0;
  // Wrapped in a lambda so that a refusal and a failed fetch both end in the single failure event
  // below.
  auto step = [&]() -> Result<uint64_t> {
    // Nothing to compare with: the file could never be kept, so it is not fetched.
    if (accepted.empty())
      return fail("couldn't verify download: no expected digest is known for " + target.filename().string());
    return fetch_model_file(
        url, part, target, accepted, "file", [&](std::optional<uint64_t> length) { total = length.value_or(0); },
        [&](uint64_t got) {
          emit_model_progress(host.emit, {id, got, total});
        },
        [&](const std::string& actual) {
          // front() is valid here because an empty list was turned away above.
          return "Integrity check failed — discarded. Expected " + accepted.front() + ", got " + actual + ".";
        });
  };
  if (auto done = step(); !done) {
    emit_model_ready(host.emit, {id, false, done.error()});
    return;
  }
  emit_model_ready(host.emit, {id, true, "Download complete."});
}

// Returns and reports like start_model_download, but treats the two files as one download with one
// ready event.
Result<void> start_kokoro_download(const DownloadHost& host) {
  if (kokoro_model_files(host.app_data_dir)) {
    emit_model_ready(host.emit, {std::string(kKokoroId), true, "Already downloaded."});
    return {};
  }
  auto dir = kokoro_dir(host.app_data_dir);
  if (!dir) return fail(dir.error());
  // One key for the pair. It serves only as a name in the registry; no file of that name is
  // written.
  std::string key = (*dir / "kokoro").string();
  if (!in_flight().claim(key)) return {};
  start_thread([host = releasing(host, key), dir = *dir] { download_kokoro_files(host, dir, kKokoroTotalBytes); });
  return {};
}

// Fetches the missing files in turn and reports their progress as a single run towards `total`,
// which covers both. The first failure ends it, but a file finished earlier stays, so the next
// attempt skips it.
void download_kokoro_files(const DownloadHost& host, const std::filesystem::path& dir, uint64_t total) {
  const std::string id(kKokoroId);
  uint64_t offset = 0;
  for (std::string_view name : {kKokoroVoicesFile, kKokoroModelFile}) {
    std::filesystem::path target = dir / name;
    std::error_code ec;
    if (file_exists(target)) {
      // Files already present count as received, so a resumed download doesn't start its progress
      // at zero.
      offset += std::filesystem::file_size(target, ec);
      continue;
    }
    const std::string file(name);
    const auto accepted = host.sources.accepted_digests(name);
    auto step = [&]() -> Result<uint64_t> {
      if (accepted.empty()) return fail("couldn't verify " + file + ": no expected digest is known");
      return fetch_model_file(
          host.sources.kokoro_base_url + "/" + file, part_of(target), target, accepted, file,
          [](std::optional<uint64_t>) {},
          [&](uint64_t got) {
            // Bytes of earlier files plus those of the current one: with 30 MB of voices done and
            // 12 MB of the model arrived, it reports 42 MB.
            emit_model_progress(host.emit, {id, offset + got, total});
          },
          [&](const std::string& actual) {
            return "Integrity check failed for " + file + " — discarded. Expected " + accepted.front() + ", got " +
                   actual + ".";
          });
    };
    auto done = step();
    if (!done) {
      emit_model_ready(host.emit, {id, false, done.error()});
      return;
    }
    // Advanced only after the file is complete, because `got` already covers the running one.
    offset += *done;
  }
  emit_model_ready(host.emit, {id, true, "Neural voices ready."});
}

// Returns the space freed in whole megabytes of 1,000,000 bytes, rounded down: 2,500,000 bytes
// give 2. Missing files are skipped, so deleting twice succeeds and gives 0. If the second file
// can't be removed, the first is already gone.
Result<uint64_t> delete_kokoro_files(const std::filesystem::path& app_data_dir) {
  auto dir = kokoro_dir(app_data_dir);
  if (!dir) return fail(dir.error());
  uint64_t freed = 0;
  for (std::string_view name : {kKokoroModelFile, kKokoroVoicesFile}) {
    std::filesystem::path file = *dir / name;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) continue;
    // Read before the file is unlinked, as it can't be asked for afterwards.
    uint64_t size = std::filesystem::file_size(file, ec);
    if (::unlink(file.c_str()) != 0) return fail("couldn't delete " + std::string(name) + ": " + os_error(errno));
    // A size that couldn't be read adds nothing, though the file is still deleted.
    freed += ec ? 0 : size;
  }
  return freed / 1'000'000;
}

}  // namespace halvex::agent
