#pragma once
// Speech and voice models: where their files live, the catalogue of speech models, and their
// one-time downloads with progress events and a SHA-256 check. A download writes to a ".part"
// sibling and only a complete, verified file is renamed to the model's name.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/event_sink.h"
#include "framework/core/result.h"

namespace halvex::agent {

inline constexpr std::string_view kModelProgressEvent = "agent://model-progress";
inline constexpr std::string_view kModelReadyEvent = "agent://model-ready";
inline constexpr std::string_view kDefaultSpeechModel = "base.en";
inline constexpr std::string_view kKokoroId = "kokoro";
inline constexpr std::string_view kKokoroModelFile = "kokoro-v1.0.int8.onnx";
inline constexpr std::string_view kKokoroVoicesFile = "voices-v1.0.bin";
inline constexpr uint64_t kKokoroTotalBytes = 120'575'669;
inline constexpr uint32_t kKokoroTotalMb = 120;

struct SpeechModel {
  std::string_view id;
  std::string_view label;
  std::string_view description;
  std::string_view file;
  uint32_t size_mb;
  bool multilingual;
};

// The fixed catalogue, in its order.
const std::vector<SpeechModel>& speech_model_catalog();
const SpeechModel* find_speech_model(std::string_view id);

// The published SHA-256 digest of a file the downloads fetch, by its name; empty for any other.
std::string_view published_digest(std::string_view file);

// Where model files come from: the two public folders, and the digests a downloaded file may
// have. A file's published digest is always accepted; an install may add others (a mirror's
// copy, a test host's stand-in) but can never take the published one away. A file with no
// accepted digest at all is never kept.
struct ModelSources {
  std::string speech_model_base_url = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main";
  std::string kokoro_base_url = "https://github.com/thewh1teagle/kokoro-onnx/releases/download/model-files-v1.0";
  std::map<std::string, std::vector<std::string>, std::less<>> added_digests;
  void add_digest(const std::string& file, const std::string& digest);
  // The published digest first, then the added ones.
  std::vector<std::string> accepted_digests(std::string_view file) const;
};

// "{app data}/models", created with its parents. Errors: "no app data dir: {}",
// "couldn't create models dir: {}".
Result<std::filesystem::path> models_dir(const std::filesystem::path& app_data_dir);
// "{models}/kokoro", created. Error: "couldn't create kokoro dir: {}" or models_dir's.
Result<std::filesystem::path> kokoro_dir(const std::filesystem::path& app_data_dir);
// Both neural voice files are present.
bool kokoro_model_files(const std::filesystem::path& app_data_dir);

// The default speech model's file in models_dir (the engine always serves that model).
Result<std::filesystem::path> speech_model_path(const std::filesystem::path& app_data_dir);
// Whether that file is there.
bool default_speech_model_ready(const std::filesystem::path& app_data_dir);

struct ModelProgress {
  std::string id;
  uint64_t received = 0;
  uint64_t total = 0;
};
struct ModelReady {
  std::string id;
  bool ok = false;
  std::string message;
};
nlohmann::ordered_json to_json(const ModelProgress& progress);
nlohmann::ordered_json to_json(const ModelReady& ready);
void emit_model_progress(const EmitFn& emit, const ModelProgress& progress);
void emit_model_ready(const EmitFn& emit, const ModelReady& ready);

// One element of agent_list_models.
struct SpeechModelListing {
  SpeechModel model;
  bool downloaded = false;
};
nlohmann::ordered_json to_json(const SpeechModelListing& listing);
Result<std::vector<SpeechModelListing>> list_speech_models(const std::filesystem::path& app_data_dir);
// The answer of agent_list_models: the listings in catalogue order.
struct SpeechModelList {
  std::vector<SpeechModelListing> listings;
};
nlohmann::ordered_json to_json(const SpeechModelList& list);

struct KokoroStatus {
  bool downloaded = false;
  uint32_t total_mb = kKokoroTotalMb;
};
nlohmann::ordered_json to_json(const KokoroStatus& status);

// What a download needs of the application.
struct DownloadHost {
  EmitFn emit;
  std::filesystem::path app_data_dir;
  ModelSources sources;
};

// Starts the download of a speech model on its own thread, or reports "Already downloaded." when
// its file is there. Errors: "unknown model: {}", models_dir's text.
Result<void> start_model_download(const DownloadHost& host, std::string_view id);
// Starts the neural voice's download (only its missing files), or reports it is there.
Result<void> start_kokoro_download(const DownloadHost& host);
// Deletes the neural voice's files and answers the megabytes freed. Error:
// "couldn't delete {}: {}" for the first file that stays.
Result<uint64_t> delete_kokoro_files(const std::filesystem::path& app_data_dir);

// The bodies of the two download threads, for callers that wait for the end.
// A file whose digest is none of `accepted` (compared without regard to case) is discarded.
void download_model_file(const DownloadHost& host, const std::string& id, const std::string& url,
                         const std::filesystem::path& part, const std::filesystem::path& target,
                         const std::vector<std::string>& accepted);
void download_kokoro_files(const DownloadHost& host, const std::filesystem::path& dir, uint64_t total);

}  // namespace halvex::agent
