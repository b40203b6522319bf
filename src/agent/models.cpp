#include "agent/models.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "agent/http_client.h"
#include "framework/core/log.h"

namespace halvex::agent {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kBlock = 65536;
constexpr auto kProgressEvery = std::chrono::milliseconds(200);

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Downloads that are running, by their ".part" file: a second start of the same download while
// the first runs joins it (its events are the first one's) instead of writing the same file.
class InFlight {
 public:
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

InFlight& in_flight() {
  static InFlight registry;
  return registry;
}

// The download's host whose final report first lets the same download start again, so a caller
// that starts over on that report is never taken for a second start of the running one.
DownloadHost releasing(const DownloadHost& host, const std::string& key) {
  DownloadHost out = host;
  out.emit = [emit = host.emit, key](const std::string& name, nlohmann::ordered_json payload) {
    if (name == kModelReadyEvent) in_flight().release(key);
    emit(name, std::move(payload));
  };
  return out;
}

void start_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    log_line("failed to spawn thread");
    std::abort();
  }
}

// Streams `url` into `part` (created or truncated), reporting progress through `report` at most
// every 200 ms and once at the end. Returns the bytes written.
Result<uint64_t> fetch_to_file(const std::string& url, const std::filesystem::path& part,
                               const std::function<void(std::optional<uint64_t>)>& on_length,
                               const std::function<void(uint64_t)>& report) {
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("couldn't create file: " + os_error(errno));
  uint64_t received = 0;
  auto last = Clock::now();
  auto written = http_download(url, {}, on_length, [&](std::string_view block) -> Result<void> {
    // curl hands over at most its buffer size at a time; larger pieces are split to our block size.
    while (!block.empty()) {
      std::string_view piece = block.substr(0, kBlock);
      size_t done = 0;
      while (done < piece.size()) {
        ssize_t n = ::write(fd, piece.data() + done, piece.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("write error: " + os_error(errno));
        done += static_cast<size_t>(n);
      }
      received += piece.size();
      block.remove_prefix(piece.size());
      if (Clock::now() - last >= kProgressEvery) {
        report(received);
        last = Clock::now();
      }
    }
    return {};
  });
  if (!written) {
    ::close(fd);
    return fail(written.error());
  }
  report(received);
  if (::close(fd) != 0) return fail("write error: " + os_error(errno));
  return received;
}

bool digest_matches(const std::vector<std::string>& accepted, const std::string& actual) {
  for (const auto& expected : accepted)
    if (g_ascii_strcasecmp(expected.c_str(), actual.c_str()) == 0) return true;
  return false;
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

void discard(const std::filesystem::path& part) {
  std::error_code ec;
  std::filesystem::remove(part, ec);
}

std::string part_of(const std::filesystem::path& target) { return target.string() + ".part"; }

}  // namespace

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

const SpeechModel* find_speech_model(std::string_view id) {
  for (const auto& model : speech_model_catalog())
    if (model.id == id) return &model;
  return nullptr;
}

std::string_view published_digest(std::string_view file) {
  for (auto [name, digest] : kPublishedDigests)
    if (name == file) return digest;
  return {};
}

void ModelSources::add_digest(const std::string& file, const std::string& digest) {
  if (!digest.empty()) added_digests[file].push_back(digest);
}

std::vector<std::string> ModelSources::accepted_digests(std::string_view file) const {
  std::vector<std::string> out;
  if (auto published = published_digest(file); !published.empty()) out.emplace_back(published);
  if (auto it = added_digests.find(file); it != added_digests.end())
    for (const auto& digest : it->second)
      if (!digest.empty()) out.push_back(digest);
  return out;
}

Result<std::filesystem::path> models_dir(const std::filesystem::path& app_data_dir) {
  if (app_data_dir.empty()) return fail("no app data dir: the data folder could not be resolved");
  std::filesystem::path dir = app_data_dir / "models";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("couldn't create models dir: " + os_error(ec.value()));
  return dir;
}

Result<std::filesystem::path> kokoro_dir(const std::filesystem::path& app_data_dir) {
  auto models = models_dir(app_data_dir);
  if (!models) return models;
  std::filesystem::path dir = *models / "kokoro";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("couldn't create kokoro dir: " + os_error(ec.value()));
  return dir;
}

bool kokoro_model_files(const std::filesystem::path& app_data_dir) {
  auto dir = kokoro_dir(app_data_dir);
  return dir && file_exists(*dir / kKokoroModelFile) && file_exists(*dir / kKokoroVoicesFile);
}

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

Result<std::string> sha256_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("couldn't open for hashing: " + os_error(errno));
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  std::vector<unsigned char> buffer(kBlock);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      g_checksum_free(sum);
      return fail("hash read error: " + os_error(err));
    }
    if (n == 0) break;
    g_checksum_update(sum, buffer.data(), n);
  }
  ::close(fd);
  std::string hex = g_checksum_get_string(sum);
  g_checksum_free(sum);
  return hex;
}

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
  for (const auto& model : speech_model_catalog()) out.push_back({model, file_exists(*dir / model.file)});
  return out;
}

nlohmann::ordered_json to_json(const SpeechModelList& list) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& listing : list.listings) out.push_back(to_json(listing));
  return out;
}

nlohmann::ordered_json to_json(const KokoroStatus& s) {
  return {{"downloaded", s.downloaded}, {"totalMb", s.total_mb}};
}

Result<void> start_model_download(const DownloadHost& host, std::string_view id) {
  const SpeechModel* model = find_speech_model(id);
  if (!model) return fail("unknown model: " + std::string(id));
  auto dir = models_dir(host.app_data_dir);
  if (!dir) return fail(dir.error());
  std::filesystem::path target = *dir / model->file;
  if (file_exists(target)) {
    emit_model_ready(host.emit, {std::string(id), true, "Already downloaded."});
    return {};
  }
  std::string part = part_of(target);
  if (!in_flight().claim(part)) return {};
  std::string url = host.sources.speech_model_base_url + "/" + std::string(model->file);
  auto accepted = host.sources.accepted_digests(model->file);
  start_thread([host = releasing(host, part), id = std::string(id), url, part, target, accepted] {
    download_model_file(host, id, url, part, target, accepted);
  });
  return {};
}

void download_model_file(const DownloadHost& host, const std::string& id, const std::string& url,
                         const std::filesystem::path& part, const std::filesystem::path& target,
                         const std::vector<std::string>& accepted) {
  uint64_t total = 0;
  auto step = [&]() -> Result<void> {
    // Nothing to compare with: the file could never be kept, so it is not fetched.
    if (accepted.empty())
      return fail("couldn't verify download: no expected digest is known for " + target.filename().string());
    auto received = fetch_to_file(
        url, part, [&](std::optional<uint64_t> length) { total = length.value_or(0); },
        [&](uint64_t got) {
          emit_model_progress(host.emit, {id, got, total});
        });
    if (!received) return fail(received.error());
    auto actual = sha256_file(part);
    if (!actual) return fail("couldn't verify download: " + actual.error());
    if (!digest_matches(accepted, *actual))
      return fail("Integrity check failed — discarded. Expected " + accepted.front() + ", got " + *actual + ".");
    std::error_code ec;
    std::filesystem::rename(part, target, ec);
    if (ec) return fail("couldn't finalize file: " + os_error(ec.value()));
    return {};
  };
  if (auto done = step(); !done) {
    discard(part);
    emit_model_ready(host.emit, {id, false, done.error()});
    return;
  }
  emit_model_ready(host.emit, {id, true, "Download complete."});
}

Result<void> start_kokoro_download(const DownloadHost& host) {
  if (kokoro_model_files(host.app_data_dir)) {
    emit_model_ready(host.emit, {std::string(kKokoroId), true, "Already downloaded."});
    return {};
  }
  auto dir = kokoro_dir(host.app_data_dir);
  if (!dir) return fail(dir.error());
  std::string key = (*dir / "kokoro").string();
  if (!in_flight().claim(key)) return {};
  start_thread([host = releasing(host, key), dir = *dir] { download_kokoro_files(host, dir, kKokoroTotalBytes); });
  return {};
}

void download_kokoro_files(const DownloadHost& host, const std::filesystem::path& dir, uint64_t total) {
  const std::string id(kKokoroId);
  uint64_t offset = 0;
  for (std::string_view name : {kKokoroVoicesFile, kKokoroModelFile}) {
    std::filesystem::path target = dir / name;
    std::error_code ec;
    if (file_exists(target)) {
      offset += std::filesystem::file_size(target, ec);
      continue;
    }
    std::filesystem::path part = part_of(target);
    const std::string file(name);
    const auto accepted = host.sources.accepted_digests(name);
    auto step = [&]() -> Result<uint64_t> {
      if (accepted.empty()) return fail("couldn't verify " + file + ": no expected digest is known");
      auto received = fetch_to_file(
          host.sources.kokoro_base_url + "/" + file, part, [](std::optional<uint64_t>) {},
          [&](uint64_t got) {
            emit_model_progress(host.emit, {id, offset + got, total});
          });
      if (!received) return received;
      auto actual = sha256_file(part);
      if (!actual) return fail("couldn't verify " + file + ": " + actual.error());
      if (!digest_matches(accepted, *actual))
        return fail("Integrity check failed for " + file + " — discarded. Expected " + accepted.front() + ", got " +
                    *actual + ".");
      std::error_code rename_error;
      std::filesystem::rename(part, target, rename_error);
      if (rename_error) return fail("couldn't finalize " + file + ": " + os_error(rename_error.value()));
      return received;
    };
    auto done = step();
    if (!done) {
      discard(part);
      emit_model_ready(host.emit, {id, false, done.error()});
      return;
    }
    offset += *done;
  }
  emit_model_ready(host.emit, {id, true, "Neural voices ready."});
}

Result<uint64_t> delete_kokoro_files(const std::filesystem::path& app_data_dir) {
  auto dir = kokoro_dir(app_data_dir);
  if (!dir) return fail(dir.error());
  uint64_t freed = 0;
  for (std::string_view name : {kKokoroModelFile, kKokoroVoicesFile}) {
    std::filesystem::path file = *dir / name;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) continue;
    uint64_t size = std::filesystem::file_size(file, ec);
    if (::unlink(file.c_str()) != 0) return fail("couldn't delete " + std::string(name) + ": " + os_error(errno));
    freed += ec ? 0 : size;
  }
  return freed / 1'000'000;
}

}  // namespace halvex::agent
