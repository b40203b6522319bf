// run_process with an output cap: drained to the end by default, or stopped at the cap.
#include <gtest/gtest.h>

#include "framework/core/process.h"

namespace halvex {
namespace {

TEST(RunProcessOutputCap, DrainsPastTheCapByDefault) {
  SpawnOptions options;
  options.argv = {"/bin/sh", "-c", "head -c 100000 /dev/zero; echo done >&2"};
  RunLimits limits;
  limits.max_output = 1000;
  auto run = run_process(options, limits);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->out.size(), 1000u);
  EXPECT_TRUE(run->out_truncated);
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_EQ(run->err, "done\n");
}

TEST(RunProcessOutputCap, StopsEndlessOutputAtTheCap) {
  SpawnOptions options;
  options.argv = {"/bin/sh", "-c", "yes & exec yes"};
  options.new_session = true;
  RunLimits limits;
  limits.max_output = 1000;
  limits.stop_at_max_output = true;
  auto run = run_process(options, limits);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->out.size(), 1000u);
  EXPECT_TRUE(run->out_truncated);
  EXPECT_FALSE(run->exit_code.has_value());  // killed at the cap
  EXPECT_FALSE(run->timed_out);
}

TEST(RunProcessOutputCap, OutputExactlyAtTheCapIsNotCut) {
  SpawnOptions options;
  options.argv = {"/bin/sh", "-c", "head -c 1000 /dev/zero"};
  RunLimits limits;
  limits.max_output = 1000;
  limits.stop_at_max_output = true;
  auto run = run_process(options, limits);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->out.size(), 1000u);
  EXPECT_FALSE(run->out_truncated);
  EXPECT_EQ(run->exit_code, 0);
}

}  // namespace
}  // namespace halvex
