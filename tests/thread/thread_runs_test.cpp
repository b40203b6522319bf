/*
 * Tests the registry of running threads: registering, listing, cancelling and removing by id, and
 * its limit when many threads register at once.
 */
#include "thread/thread_runs.h"

#include <gtest/gtest.h>

#include <thread>

using namespace halvex::thread;

TEST(ThreadRuns, CancelAndListRegisteredRuns) {
  ThreadRuns runs;
  EXPECT_FALSE(runs.cancel("r1"));
  auto entry = std::make_shared<ThreadRunEntry>();
  ASSERT_EQ(runs.try_register("r1", entry), RegisterOutcome::Registered);
  // The id is taken, so the second entry is refused and the first stays, as the cancel below
  // shows.
  EXPECT_EQ(runs.try_register("r1", std::make_shared<ThreadRunEntry>()), RegisterOutcome::AlreadyRunning);
  ASSERT_EQ(runs.try_register("r0", std::make_shared<ThreadRunEntry>()), RegisterOutcome::Registered);
  // The ids come back sorted, not in the order they were registered.
  EXPECT_EQ(runs.active(), (std::vector<std::string>{"r0", "r1"}));
  EXPECT_TRUE(runs.cancel("r1"));
  EXPECT_TRUE(entry->cancel);
}

TEST(ThreadRuns, AnEndingRunRemovesOnlyItsOwnEntry) {
  ThreadRuns runs;
  // Held to the end of the test, so the new entry cannot be given the same address, which is what
  // remove compares.
  auto old_run = std::make_shared<ThreadRunEntry>();
  runs.try_register("r", old_run);
  runs.remove("r", old_run.get());
  auto new_run = std::make_shared<ThreadRunEntry>();
  runs.try_register("r", new_run);
  runs.remove("r", old_run.get());  // the old run ends late: the new one stays
  EXPECT_EQ(runs.active(), std::vector<std::string>{"r"});
}

TEST(ThreadRuns, RunsRegisteredAtOnceNeverPassTheLimit) {
  ThreadRuns runs;
  std::atomic<int> registered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 32; ++i)
    threads.emplace_back([&, i] {
      if (runs.try_register("r" + std::to_string(i), std::make_shared<ThreadRunEntry>()) == RegisterOutcome::Registered)
        ++registered;
    });
  // Joined before counting, so every attempt has finished.
  for (auto& t : threads) t.join();
  EXPECT_EQ(registered, static_cast<int>(kMaxRunningThreads));
  EXPECT_EQ(runs.active().size(), kMaxRunningThreads);
}
