#pragma once
// Downloads into files: the body lands in a temporary sibling of the target, its SHA-256 is
// taken as it streams in, and only a complete file its caller accepts is renamed into place,
// so a cut, swapped or half-written file never carries the target's name.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "framework/core/http_client.h"
#include "framework/core/result.h"

namespace halvex {

struct DownloadedFile {
  std::filesystem::path part;  // the temporary sibling holding the bytes
  uint64_t size = 0;
  std::string sha256;  // lower-case hexadecimal
};

struct DownloadPlan {
  std::string url;
  HttpPolicy policy;  // `body_cap` bounds the file
  HttpHeaders headers;
  std::filesystem::path target;
  std::filesystem::path part;  // the temporary sibling; empty for the target's name plus ".part"
  // The sibling's permission bits, whatever the umask says. A sibling left by an earlier run is
  // removed first; the new one is created exclusively and never through a link.
  mode_t mode = 0644;
  bool flush = false;  // written through to the disk before the rename
  // Hears the body's announced length (nullopt when none) before its first byte; 0 for an empty body.
  std::function<void(std::optional<uint64_t>)> on_length;
  // Hears the bytes written so far, at most every 200 ms and once at the end.
  std::function<void(uint64_t)> on_progress;
  // Decides whether the complete file is kept; its error is the download's. Asked once the whole
  // body is in, so an expected digest fetched afterwards still decides.
  std::function<Result<void>(const DownloadedFile&)> verify;
};

enum class DownloadStage {
  Create,   // the temporary sibling could not be made
  Request,  // no answer, or a transport failure before the first byte
  Status,   // the answer's status was not 2xx (when the policy does not fail on it itself)
  Read,     // the body broke off, or passed the cap (`too_large`)
  Write,    // the disk refused the bytes
  Verify,   // `verify` refused the file; `detail` is its error
  Finish,   // the rename into place failed
};

struct DownloadFailure {
  DownloadStage stage;
  std::string detail;  // os text, the transport's text, or `verify`'s error
  long status = 0;
  std::string reason;  // the status's reason phrase
  HttpFault fault = HttpFault::None;
  bool too_large = false;
};

// A verified file in its temporary sibling, not yet in place; removed when dropped uncommitted.
class StagedDownload {
 public:
  StagedDownload(DownloadedFile file, std::filesystem::path target)
      : file_(std::move(file)), target_(std::move(target)) {}
  StagedDownload(StagedDownload&& other) noexcept;
  StagedDownload& operator=(StagedDownload&&) = delete;
  StagedDownload(const StagedDownload&) = delete;
  ~StagedDownload();
  const DownloadedFile& file() const { return file_; }
  const std::filesystem::path& target() const { return target_; }
  // Renames the file over the target. Error: the os text.
  Result<void> commit();

 private:
  DownloadedFile file_;
  std::filesystem::path target_;
  bool done_ = false;
};

// Fetches and verifies, leaving the file beside its target; the sibling is gone on any failure.
std::expected<StagedDownload, DownloadFailure> download_staged(const DownloadPlan& plan);

// Fetches, verifies and renames into place; returns the file's size and digest.
std::expected<DownloadedFile, DownloadFailure> download_file(const DownloadPlan& plan);

}  // namespace halvex
