/*
 * Checks the pseudo-terminal pair and the writer that feeds input to its master side. The tests
 * play the program: they hold the slave end, set its line mode where it matters and read what
 * arrives. Each writer owns a duplicate of the master descriptor, so the pair stays open after the
 * writer is gone.
 */
#include "terminal/pty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace halvex::terminal {
namespace {

using namespace std::chrono_literals;

TEST(Pty, OpensAPairOfTheGivenSizeWithCloseOnExecDescriptors) {
  auto pty = open_pty(30, 100);
  ASSERT_TRUE(pty) << pty.error();
  winsize ws{};
  ASSERT_EQ(::ioctl(pty->slave.get(), TIOCGWINSZ, &ws), 0);
  EXPECT_EQ(ws.ws_row, 30);
  EXPECT_EQ(ws.ws_col, 100);
  // Without close-on-exec, a program started later would inherit these descriptors and could keep
  // the terminal open after its session ended.
  EXPECT_TRUE(::fcntl(pty->master.get(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(pty->slave.get(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(pty->master.get(), F_GETFL) & O_NONBLOCK);

  // A zero size is raised to one row and one column.
  ASSERT_TRUE(resize_pty(pty->master.get(), 0, 0));
  ASSERT_EQ(::ioctl(pty->slave.get(), TIOCGWINSZ, &ws), 0);
  EXPECT_EQ(ws.ws_row, 1);
  EXPECT_EQ(ws.ws_col, 1);
}

TEST(PtyWriter, NeverBlocksWhenNobodyReads) {
  auto pty = open_pty(24, 80);
  ASSERT_TRUE(pty);
  termios t{};
  ASSERT_EQ(::tcgetattr(pty->slave.get(), &t), 0);
  ::cfmakeraw(&t);  // no line limit, no echo: input only piles up
  ASSERT_EQ(::tcsetattr(pty->slave.get(), TCSANOW, &t), 0);
  auto fd = pty->master.duplicate();
  ASSERT_TRUE(fd);
  PtyWriter writer(std::move(*fd));
  // Far more than the kernel holds for a terminal nobody reads, so part of it must stay in the
  // writer's queue.
  const std::string mib(1 << 20, 'x');
  // Runs on its own thread so the wait can time out. The future is declared after the writer and
  // the text, so its destructor waits for the thread before either is destroyed.
  auto written = std::async(std::launch::async, [&] { return writer.write(mib); });
  ASSERT_EQ(written.wait_for(10s), std::future_status::ready) << "the write blocked";
  EXPECT_TRUE(written.get());
  EXPECT_GT(writer.queued(), 0u);
  // Later input queues behind, in order, without blocking either.
  EXPECT_TRUE(writer.write("more"));
}

TEST(PtyWriter, QueuedInputReachesTheProgramInOrder) {
  auto pty = open_pty(24, 80);
  ASSERT_TRUE(pty);
  termios t{};
  ::tcgetattr(pty->slave.get(), &t);
  ::cfmakeraw(&t);
  ::tcsetattr(pty->slave.get(), TCSANOW, &t);
  auto fd = pty->master.duplicate();
  ASSERT_TRUE(fd);
  PtyWriter writer(std::move(*fd));
  std::string expected;
  for (int i = 0; i < 64; ++i) {
    // Neighbouring chunks use different letters, so swapping two of them shows in the comparison;
    // 64 chunks make 524288 bytes.
    std::string chunk(8192, static_cast<char>('a' + i % 26));
    expected += chunk;
    ASSERT_TRUE(writer.write(chunk));
  }
  std::string received;
  // The slave is made non-blocking so that the loop gets back to its deadline even when no input
  // arrives.
  const int slave = pty->slave.get();
  ::fcntl(slave, F_SETFL, ::fcntl(slave, F_GETFL) | O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  char buf[65536];
  while (received.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
    ssize_t n = ::read(slave, buf, sizeof buf);
    if (n > 0)
      received.append(buf, n);
    else
      std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
  EXPECT_EQ(writer.queued(), 0u);
}

// Releasing the writer ends input with the end-of-file character alone: a half-typed line is
// handed over as it is, never completed by a newline.
TEST(PtyWriter, ReleaseWritesOnlyTheEndOfFileCharacter) {
  auto pty = open_pty(24, 80);
  ASSERT_TRUE(pty);
  termios t{};
  ::tcgetattr(pty->slave.get(), &t);
  // In canonical mode a read returns only once the line is ended, by a newline or by the
  // end-of-file character.
  t.c_lflag |= ICANON;
  t.c_lflag &= ~ECHO;
  ::tcsetattr(pty->slave.get(), TCSANOW, &t);
  {
    // The inner scope destroys the writer, which triggers the release, before the read below;
    // otherwise that read would wait for an unfinished line.
    auto fd = pty->master.duplicate();
    ASSERT_TRUE(fd);
    PtyWriter writer(std::move(*fd));
    ASSERT_TRUE(writer.write("rm -rf half"));
  }
  char buf[64];
  const ssize_t n = ::read(pty->slave.get(), buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, n), "rm -rf half");  // the line is delivered by VEOF, without "\n"
}

TEST(PtyWriter, AnEmptyWriteSucceeds) {
  auto pty = open_pty(24, 80);
  ASSERT_TRUE(pty);
  auto fd = pty->master.duplicate();
  ASSERT_TRUE(fd);
  PtyWriter writer(std::move(*fd));
  // Nothing to send is a success, not a failed write, and so is flushing an empty queue.
  EXPECT_TRUE(writer.write(""));
  EXPECT_TRUE(writer.flush());
}

}  // namespace
}  // namespace halvex::terminal
