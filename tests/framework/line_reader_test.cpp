// Reading a child's output line by line from a real pipe.
#include "framework/core/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace halvex;

namespace {

constexpr size_t kCap = 1u << 20;

std::vector<std::string> lines_through_pipe(const std::string& bytes) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  std::thread writer([&] {
    // Written in small uneven chunks so lines straddle reads.
    for (size_t off = 0; off < bytes.size(); off += 5000)
      ::write(fds[1], bytes.data() + off, std::min<size_t>(5000, bytes.size() - off));
    ::close(fds[1]);
  });
  std::vector<std::string> lines;
  read_lines(fds[0], kCap, [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  writer.join();
  ::close(fds[0]);
  return lines;
}

}  // namespace

TEST(LineReader, LinesSplitAcrossReadsArriveWhole) {
  std::string big(kCap, 'x');
  auto lines = lines_through_pipe("a\n\n" + big + "\nlast without newline");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "a");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], big);
  EXPECT_EQ(lines[3], "last without newline");
}

TEST(LineReader, ALineOverTheCapIsDroppedWhole) {
  auto lines = lines_through_pipe("a\n" + std::string(kCap + 1, 'x') + "\nb");
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
}

TEST(LineReader, ReadingStopsWhenTheHandlerSaysSo) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ASSERT_EQ(::write(fds[1], "1\n2\n3\n", 6), 6);
  ::close(fds[1]);
  std::vector<std::string> seen;
  read_lines(fds[0], kCap, [&](std::string_view line) {
    seen.emplace_back(line);
    return seen.size() < 2;
  });
  ::close(fds[0]);
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
}
