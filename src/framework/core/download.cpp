#include "framework/core/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "framework/core/sha256.h"
#include "framework/core/unique_fd.h"

namespace halvex {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kBlock = 65536;
constexpr auto kProgressEvery = std::chrono::milliseconds(200);

void discard(const std::filesystem::path& part) {
  std::error_code ec;
  std::filesystem::remove(part, ec);
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::unexpected<DownloadFailure> failed(DownloadStage stage, std::string detail) {
  return std::unexpected(DownloadFailure{.stage = stage, .detail = std::move(detail)});
}

}  // namespace

StagedDownload::StagedDownload(StagedDownload&& other) noexcept
    : file_(std::move(other.file_)), target_(std::move(other.target_)), done_(std::exchange(other.done_, true)) {}

StagedDownload::~StagedDownload() {
  if (!done_) discard(file_.part);
}

Result<void> StagedDownload::commit() {
  std::error_code ec;
  std::filesystem::rename(file_.part, target_, ec);
  if (ec) return fail(os_error_text(ec.value()));
  done_ = true;
  return {};
}

std::expected<StagedDownload, DownloadFailure> download_staged(const DownloadPlan& plan) {
  std::filesystem::path part = plan.part.empty() ? std::filesystem::path(plan.target.string() + ".part") : plan.part;
  ::unlink(part.c_str());
  UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, plan.mode));
  if (!fd) return failed(DownloadStage::Create, os_error_text(errno));
  if (::fchmod(fd.get(), plan.mode) != 0) {
    int err = errno;
    fd.reset();
    discard(part);
    return failed(DownloadStage::Create, os_error_text(err));
  }

  Sha256 sum;
  uint64_t received = 0;
  bool started = false;
  bool too_large = false;
  std::string write_error;
  std::optional<uint64_t> announced;
  long head_status = 0;
  auto last = Clock::now();
  auto status_ok = [](long status) { return status >= 200 && status <= 299; };
  HttpStreamResult got = http_stream(
      {.url = plan.url, .headers = plan.headers}, plan.policy,
      [&](long status, std::optional<uint64_t> length) {
        head_status = status;
        announced = length;
      },
      [&](std::string_view block) {
        if (!status_ok(head_status)) return false;  // an error page is never written
        if (!started) {
          started = true;
          if (plan.on_length) plan.on_length(announced);
        }
        if (received + block.size() > plan.policy.body_cap) {
          too_large = true;
          return false;
        }
        // The transport hands over up to its buffer size at a time; progress goes by our block size.
        while (!block.empty()) {
          std::string_view piece = block.substr(0, kBlock);
          if (auto written = write_all(fd.get(), piece); !written) {
            write_error = written.error();
            return false;
          }
          sum.update(piece);
          received += piece.size();
          block.remove_prefix(piece.size());
          if (plan.on_progress && Clock::now() - last >= kProgressEvery) {
            plan.on_progress(received);
            last = Clock::now();
          }
        }
        return true;
      });
  auto give_up = [&](DownloadStage stage, std::string detail) {
    fd.reset();
    discard(part);
    return std::unexpected(DownloadFailure{stage, std::move(detail), got.status, got.reason, got.fault, too_large});
  };
  if (!write_error.empty()) return give_up(DownloadStage::Write, write_error);
  if (too_large)
    return give_up(DownloadStage::Read, "the file is larger than " + std::to_string(plan.policy.body_cap) + " bytes");
  if (got.fault != HttpFault::None) return give_up(started ? DownloadStage::Read : DownloadStage::Request, got.error);
  if (!status_ok(got.status)) return give_up(DownloadStage::Status, "status " + std::to_string(got.status));
  if (!started && plan.on_length) plan.on_length(0);  // an empty body
  if (plan.on_progress) plan.on_progress(received);
  if (plan.flush && ::fsync(fd.get()) != 0) return give_up(DownloadStage::Write, os_error_text(errno));
  if (::close(fd.release()) != 0) return give_up(DownloadStage::Write, os_error_text(errno));

  StagedDownload staged({part, received, sum.hex()}, plan.target);
  if (plan.verify) {
    if (auto accepted = plan.verify(staged.file()); !accepted)
      return std::unexpected(DownloadFailure{DownloadStage::Verify, accepted.error(), got.status, got.reason});
  }
  return staged;
}

std::expected<DownloadedFile, DownloadFailure> download_file(const DownloadPlan& plan) {
  auto staged = download_staged(plan);
  if (!staged) return std::unexpected(std::move(staged.error()));
  if (auto placed = staged->commit(); !placed) return failed(DownloadStage::Finish, placed.error());
  DownloadedFile file = staged->file();
  return file;
}

}  // namespace halvex
