#include "framework/core/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/runtime.h"

using namespace halvex;

// A stand-in for the GTK loop: wake() signals a "main" thread that drains.
TEST(MainQueue, KeepsEmissionOrderAcrossThreadsAndBatchesPerTurn) {
  std::mutex m;
  std::condition_variable cv;
  int wakes = 0;
  MainQueue queue([&] {
    std::lock_guard g(m);
    ++wakes;
    cv.notify_one();
  });
  std::vector<std::pair<int, int>> delivered;  // (producer, seq)
  int flushes = 0;
  queue.on_after_drain([&] { ++flushes; });

  std::atomic<bool> stop{false};
  std::thread main_thread([&] {
    int seen = 0;
    while (!stop) {
      std::unique_lock lock(m);
      cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return wakes != seen; });
      seen = wakes;
      lock.unlock();
      queue.drain();
    }
    queue.drain();
  });

  constexpr int kPerProducer = 20000;
  std::vector<std::thread> producers;
  for (int p = 0; p < 3; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) queue.post([&delivered, p, i] { delivered.emplace_back(p, i); });
    });
  }
  for (auto& t : producers) t.join();
  // Everything posted so far is delivered before a task posted afterwards.
  std::atomic<bool> marker{false};
  queue.post([&] { marker = true; });
  while (!marker) std::this_thread::yield();
  stop = true;
  main_thread.join();

  ASSERT_EQ(delivered.size(), 3u * kPerProducer);
  int next[3] = {0, 0, 0};
  for (auto [p, seq] : delivered) {
    ASSERT_EQ(seq, next[p]) << "producer " << p << " reordered";
    ++next[p];
  }
  EXPECT_GT(flushes, 0);
  EXPECT_LT(flushes, 3 * kPerProducer) << "flushes should batch many tasks per turn";
}

// A producer that keeps posting cannot hold the main loop in one turn: what is posted during a
// turn runs in the next one, after the hooks (the event flush) ran, and the loop is woken for it.
TEST(MainQueue, WorkPostedDuringATurnWaitsForTheNextTurn) {
  int wakes = 0;
  MainQueue queue([&] { ++wakes; });
  std::vector<std::string> log;
  queue.on_after_drain([&] { log.push_back("flush"); });
  queue.post([&] {
    log.push_back("a");
    queue.post([&] { log.push_back("b"); });
  });
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(queue.drain());
  EXPECT_EQ(log, (std::vector<std::string>{"a", "flush"}));
  EXPECT_EQ(wakes, 2);
  EXPECT_FALSE(queue.drain());
  EXPECT_EQ(log, (std::vector<std::string>{"a", "flush", "b", "flush"}));
  // Idle again: the next post wakes the loop once more.
  queue.post([] {});
  EXPECT_EQ(wakes, 3);
}

TEST(Runtime, RunsWorkerAndBlockingTasks) {
  Runtime rt(2);
  std::atomic<int> done{0};
  for (int i = 0; i < 100; ++i) rt.spawn([&] { ++done; });
  // Blocking tasks get threads of their own, so many of them can wait at once.
  std::atomic<int> waiting{0};
  std::atomic<bool> release{false};
  for (int i = 0; i < 16; ++i)
    rt.spawn_blocking([&] {
      ++waiting;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++done;
    });
  for (int i = 0; i < 2000 && waiting < 16; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(waiting, 16);
  release = true;
  for (int i = 0; i < 2000 && done < 116; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(done, 116);
  rt.shutdown();
}
