#include "thread/thread_runs.h"

#include <gtest/gtest.h>

using namespace halvex;

TEST(ThreadRuns, CancelAndListRegisteredRuns) {
  ThreadRuns runs;
  EXPECT_FALSE(runs.cancel("r1"));
  auto entry = std::make_shared<ThreadRunEntry>();
  ASSERT_TRUE(runs.insert("r1", entry));
  EXPECT_FALSE(runs.insert("r1", std::make_shared<ThreadRunEntry>()));
  ASSERT_TRUE(runs.insert("r0", std::make_shared<ThreadRunEntry>()));
  EXPECT_EQ(runs.active(), (std::vector<std::string>{"r0", "r1"}));
  EXPECT_TRUE(runs.cancel("r1"));
  EXPECT_TRUE(entry->cancel);
}

TEST(ThreadRuns, AnEndingRunRemovesOnlyItsOwnEntry) {
  ThreadRuns runs;
  auto old_run = std::make_shared<ThreadRunEntry>();
  runs.insert("r", old_run);
  runs.remove("r", old_run.get());
  auto new_run = std::make_shared<ThreadRunEntry>();
  runs.insert("r", new_run);
  runs.remove("r", old_run.get());  // the old run ends late: the new one stays
  EXPECT_EQ(runs.active(), std::vector<std::string>{"r"});
}
