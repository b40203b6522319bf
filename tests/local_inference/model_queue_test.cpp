// One request at a time per AI machine, first come first served, and cancellable while waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "local_inference/model_queue.h"

namespace halvex::local_inference {
namespace {

using namespace std::chrono_literals;

TEST(ModelQueue, EachServerServesInArrivalOrderAndServersDoNotWaitForEachOther) {
  ModelQueue queue(2ms);
  const std::string a = "http://10.0.0.5:1234", b = "http://10.0.0.6:1234";
  // Tickets are taken in this order: a, a, b, a.
  const std::vector<std::string> servers = {a, a, b, a};
  std::vector<uint64_t> tickets;
  for (const auto& s : servers) tickets.push_back(*queue.join(s));
  EXPECT_EQ(tickets, (std::vector<uint64_t>{1, 2, 3, 4}));

  std::mutex m;
  std::vector<std::string> log;
  std::atomic<bool> release_first{false};
  const std::atomic<bool> never{false};
  std::vector<std::thread> threads;
  // Started in reverse so that thread start order cannot explain the turn order.
  for (int i = 3; i >= 0; --i) {
    threads.emplace_back([&, i] {
      ASSERT_TRUE(queue.wait_for_turn(tickets[i], servers[i], never));
      {
        std::lock_guard g(m);
        log.push_back("start " + std::to_string(i));
      }
      if (i == 0)
        while (!release_first) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(20ms);
      {
        std::lock_guard g(m);
        log.push_back("end " + std::to_string(i));
      }
      queue.leave(tickets[i]);
    });
  }
  // The other machine's request runs to its end while the first request still holds its own.
  for (int spin = 0; spin < 2000; ++spin) {
    {
      std::lock_guard g(m);
      // Both: the first request may get its turn after the other machine's ended.
      bool started_first = std::find(log.begin(), log.end(), "start 0") != log.end();
      if (started_first && std::find(log.begin(), log.end(), "end 2") != log.end()) break;
    }
    std::this_thread::sleep_for(1ms);
  }
  {
    std::lock_guard g(m);
    std::vector<std::string> sorted = log;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"end 2", "start 0", "start 2"}));
  }
  release_first = true;
  for (auto& t : threads) t.join();
  std::vector<std::string> on_a;
  for (const auto& e : log)
    if (e.back() != '2') on_a.push_back(e);
  EXPECT_EQ(on_a, (std::vector<std::string>{"start 0", "end 0", "start 1", "end 1", "start 3", "end 3"}));
}

TEST(ModelQueue, ACancelledWaiterLeavesAndTheOneBehindMovesUp) {
  ModelQueue queue(2ms);
  const std::string s = "http://gpu";
  uint64_t first = *queue.join(s), second = *queue.join(s), third = *queue.join(s);
  std::atomic<bool> cancel_second{false};
  const std::atomic<bool> never{false};
  int reports = 0;
  std::string reported;
  std::thread waiter([&] {
    auto r = queue.wait_for_turn(second, s, cancel_second, [&](const std::string& status) {
      ++reports;
      reported = status;
    });
    EXPECT_EQ(r ? std::string("held") : r.error(), "cancelled");
  });
  std::this_thread::sleep_for(50ms);  // many checks while waiting: still one report
  cancel_second = true;
  waiter.join();
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(reported, "Waiting for AI machine");

  queue.leave(first);
  // The second place is gone, so the third holds the server now.
  EXPECT_TRUE(queue.wait_for_turn(third, s, never));
  queue.leave(third);
}

// Waits for the turn, giving up (as a cancel) after two seconds.
Result<void> turn_within(ModelQueue& queue, uint64_t ticket, const std::string& server) {
  std::atomic<bool> give_up{false};
  std::thread timer([&] {
    for (int i = 0; i < 200 && !give_up; ++i) std::this_thread::sleep_for(10ms);
    give_up = true;
  });
  auto r = queue.wait_for_turn(ticket, server, give_up);
  give_up = true;
  timer.join();
  return r;
}

TEST(ModelQueue, APlaceIsLeftOnEveryPathOutOfItsScope) {
  ModelQueue queue(2ms);
  for (int i = 0; i < 3; ++i) {
    uint64_t ticket = *queue.join("http://gpu");
    QueuePlace place(queue, ticket);
    ASSERT_TRUE(turn_within(queue, ticket, "http://gpu")) << "request " << i << " never got its turn";
  }
}

}  // namespace
}  // namespace halvex::local_inference
