// run_process's output caps: the kept end of a long stream and the chunk observer.
#include <gtest/gtest.h>

#include "framework/core/process.h"

namespace halvex {
namespace {

RunOutput run_sh(const std::string& script, const RunLimits& limits) {
  SpawnOptions options;
  options.argv = {"sh", "-c", script};
  auto out = run_process(options, limits);
  EXPECT_TRUE(out) << out.error();
  return out ? *out : RunOutput{};
}

TEST(RunProcessOutput, KeepsTheHeadOrTheTail) {
  const std::string script = "printf START; head -c 100000 /dev/zero | tr '\\0' a; printf END; printf e >&2";
  RunLimits head;
  head.max_output = 1000;
  auto h = run_sh(script, head);
  EXPECT_EQ(h.out.size(), 1000u);
  EXPECT_TRUE(h.out.starts_with("STARTaaa"));
  EXPECT_TRUE(h.out_truncated);
  EXPECT_EQ(h.err, "e");
  EXPECT_FALSE(h.err_truncated);

  RunLimits tail = head;
  tail.keep = KeepOutput::Tail;
  auto t = run_sh(script, tail);
  EXPECT_EQ(t.out, std::string(997, 'a') + "END");
  EXPECT_TRUE(t.out_truncated);
  EXPECT_EQ(t.err, "e");
}

TEST(RunProcessOutput, ObserverSeesEveryByteBeforeTheCap) {
  RunLimits limits;
  limits.max_output = 10;
  limits.keep = KeepOutput::Tail;
  size_t seen[3] = {0, 0, 0};
  limits.on_chunk = [&](int stream, std::string_view chunk) { seen[stream] += chunk.size(); };
  auto out = run_sh("head -c 70000 /dev/zero; head -c 123 /dev/zero >&2", limits);
  EXPECT_EQ(seen[1], 70000u);
  EXPECT_EQ(seen[2], 123u);
  EXPECT_EQ(out.out.size(), 10u);
  EXPECT_EQ(out.err.size(), 10u);
}

}  // namespace
}  // namespace halvex
