/*
 * Checks how Read turns a file into pages, both through run_tool and by feeding PageScanner
 * directly. A page starts at a line and column, ends at a line limit or after 5,200 characters,
 * and closes with either an end mark or the cursor for the next call. The scanner takes its input
 * in pieces and gives the outcome when finish is called after the last one, so the way the input
 * is cut must not change the answer. The remaining tests cover refused paths and a file far larger
 * than the memory a read may use.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "local_agent/page_scanner.h"
#include "tool_test_support.h"

namespace halvex::local_agent {
namespace {

using namespace testing;

// One Read call on a file with this content and the exact outcome it must give.
struct ReadCase {
  std::string content;
  json args;  // file_path is added
  ToolOutcome expected;
};

TEST(ReadTool, PagesTextWithItsOwnLineBreaksAndACursor) {
  // At 5,200 characters a page this line takes three: they start at columns 1, 5201 and 10401, and
  // the last holds the remaining 1,600.
  const std::string long_line(12000, 'x');
  std::string thousand_lines;
  for (int i = 1; i <= 1000; ++i) thousand_lines += "l" + std::to_string(i) + "\n";
  // The matching case asks for 500 lines but gets 300. These 300 lines have just 1,392 characters,
  // so it is the cap on lines that ends the page, not the character budget.
  std::string first_300;
  for (int i = 1; i <= 300; ++i) first_300 += "l" + std::to_string(i) + "\n";

  // A final line break ends its line and does not open another, so "a\nb\n" has two lines; the
  // page keeps that break, which leaves a blank line before the end mark. The break also counts as
  // a column: in "ab\n" column 3 is accepted and 4 refused, while in "ab" 3 is already too far.
  // Positions must be whole numbers from 1 up, and the string "5" is refused rather than
  // converted.
  const ReadCase cases[] = {
      {"a\nb\n", json::object(), answer("2 lines total. Showing from line 1, column 1:\na\nb\n\n[End of file.]")},
      {"a\r\nb", json::object(), answer("2 lines total. Showing from line 1, column 1:\na\r\nb\n[End of file.]")},
      {"a\nb\n", {{"start_line", 2}}, answer("2 lines total. Showing from line 2, column 1:\nb\n\n[End of file.]")},
      {"a\nb\n", {{"start_line", 3}}, answer("2 lines total. End of file; no lines at or after 3.")},
      {"", json::object(), answer("0 lines total. End of file; no lines at or after 1.")},
      {"a\nb\n", {{"start_line", 0}}, failure("start_line must be a positive integer.")},
      {"a\nb\n", {{"max_lines", "5"}}, failure("max_lines must be a positive integer.")},
      {"a\nb\n", {{"start_column", 1.5}}, failure("start_column must be a positive integer.")},
      {"a\nb\n", {{"start_line", -2}}, failure("start_line must be a positive integer.")},
      {"\nx\n", {{"start_column", 1}}, answer("2 lines total. Showing from line 1, column 1:\n\nx\n\n[End of file.]")},
      {"ab\n", {{"start_column", 3}}, answer("1 lines total. Showing from line 1, column 3:\n\n\n[End of file.]")},
      {"ab\n", {{"start_column", 4}}, failure("start_column is past the end of line 1.")},
      {"ab", {{"start_column", 3}}, failure("start_column is past the end of line 1.")},
      {"\xc3\xa9t\xc3\xa9\n",
       {{"start_column", 3}},
       answer("1 lines total. Showing from line 1, column 3:\n\xc3\xa9\n\n[End of file.]")},
      {"a\xff"
       "b\n",
       json::object(),
       answer("1 lines total. Showing from line 1, column 1:\na\xef\xbf\xbd"
              "b\n\n[End of file.]")},
      {long_line, json::object(),
       answer("1 lines total. Showing from line 1, column 1:\n" + std::string(5200, 'x') +
              "\n[More content: call Read with start_line=1, start_column=5201 for the next page.]")},
      {long_line,
       {{"start_column", 10401}},
       answer("1 lines total. Showing from line 1, column 10401:\n" + std::string(1600, 'x') + "\n[End of file.]")},
      {thousand_lines,
       {{"max_lines", 500}},
       answer("1000 lines total. Showing from line 1, column 1:\n" + first_300 +
              "\n[More content: call Read with start_line=301, start_column=1 for the next page.]")},
      {"a\nb\nc\n",
       {{"max_lines", 2}},
       answer("3 lines total. Showing from line 1, column 1:\na\nb\n\n[More content: call Read with start_line=3, "
              "start_column=1 for the next page.]")},
  };
  for (const auto& c : cases) {
    TempTree tree;
    tree.write("src/x.txt", c.content);
    // A copy is needed because the table is const and the path is added for the call.
    json args = c.args;
    args["file_path"] = "src/x.txt";
    EXPECT_EQ(run_tool(tree.str(), "Read", args), c.expected) << args.dump();
  }
}

TEST(ReadTool, AFullPageStopsExactlyAtALineEndOrInsideTheLineThatDidNotFit) {
  // 5,199 characters and a line break fill the budget exactly: the next page starts on line 2.
  TempTree tree;
  tree.write("exact.txt", std::string(5199, 'a') + "\nrest\n");
  // The budget counts the line break too: 5199 + 1 = 5200.
  auto exact = run_tool(tree.str(), "Read", {{"file_path", "exact.txt"}});
  EXPECT_TRUE(exact.text.ends_with("\n[More content: call Read with start_line=2, start_column=1 for the next page.]"))
      << exact.text;
  // One character more and the line break no longer fits: the cursor points at it.
  tree.write("over.txt", std::string(5200, 'a') + "\nrest\n");
  auto over = run_tool(tree.str(), "Read", {{"file_path", "over.txt"}});
  EXPECT_TRUE(
      over.text.ends_with("a\n[More content: call Read with start_line=1, start_column=5201 for the next page.]"))
      << over.text;
  // Characters are counted, not bytes: 5,200 two-byte characters fill one page.
  std::string accents;
  for (int i = 0; i < 5300; ++i) accents += "\xc3\xa9";
  tree.write("accents.txt", accents);
  auto page = run_tool(tree.str(), "Read", {{"file_path", "accents.txt"}});
  // The page holds 10,400 bytes, yet the cursor says 5201, because columns count characters as
  // well.
  EXPECT_NE(
      page.text.find(accents.substr(0, 10400) + "\n[More content: call Read with start_line=1, start_column=5201"),
      std::string::npos);
}

TEST(ReadTool, PiecesOfAnySizeGiveTheSameAnswer) {
  // Multi-byte characters, an invalid byte and CRLF breaks, cut at every possible place.
  const std::string text = "\xe4\xb8\xad\xe6\x96\x87\r\nab\xff\xf0\x9f\x98\x80z\n\xc3\xa9t\xc3\xa9\nlast";
  const PageRequest requests[] = {{1, 1, 200}, {1, 2, 1}, {2, 3, 200}, {3, 2, 2}, {4, 4, 1}, {4, 5, 1}, {5, 1, 1}};
  for (const auto& request : requests) {
    // The reference is the same scanner fed in one go, so this test shows consistency; the fixed
    // texts above show correctness.
    PageScanner whole(request);
    whole.feed(text);
    const ToolOutcome expected = whole.finish();
    // A UTF-8 character has at most four bytes, so these sizes split the characters and the CRLF
    // at varying points.
    for (size_t piece = 1; piece <= 4; ++piece) {
      PageScanner pieces(request);
      // substr shortens the last piece by itself: of the 27 bytes, pieces of 4 leave 3 for the
      // end.
      for (size_t at = 0; at < text.size(); at += piece) pieces.feed(std::string_view(text).substr(at, piece));
      EXPECT_EQ(pieces.finish(), expected)
          << "line " << request.start_line << " column " << request.start_column << " piece " << piece;
    }
  }
}

TEST(ReadTool, RefusesFoldersBinariesMissingFilesAndLinksOutOfTheProject) {
  TempTree tree, outside;
  tree.mkdir("src");
  // The length is given because the header contains NUL bytes, which would otherwise end the
  // string early.
  tree.write("logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  outside.write("secret.txt", "top secret\n");
  tree.link("leak.txt", (outside / "secret.txt").string());
  // Stops the test if the FIFO cannot be made, since the "pipe" case would then meet a missing
  // file.
  ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0600), 0);

  struct Case {
    std::string path;
    ToolOutcome expected;
  } cases[] = {
      {"src", failure("`src` is a folder \u2014 use List.")},
      {"logo.png", failure("`logo.png` is a binary file.")},
      {"missing.txt", failure("`missing.txt` does not exist.")},
      {"leak.txt", failure("That path is outside the project.")},
      {"../secret.txt", failure("That path is outside the project.")},
      {(outside / "secret.txt").string(), failure("That path is outside the project.")},
      // A FIFO would block the run for good; it is never opened for reading.
      {"pipe", failure("Couldn't read `pipe`: not a regular file")},
  };
  for (const auto& c : cases) EXPECT_EQ(run_tool(tree.str(), "Read", {{"file_path", c.path}}), c.expected) << c.path;
  // A missing project folder has its own message and is not reported as a missing file.
  EXPECT_EQ(run_tool((tree / "gone").string(), "Read", {{"file_path", "a.txt"}}),
            failure("That project folder no longer exists."));
}

// Linux gives this value in KiB. It is the peak of the whole process and never falls, so memory
// used by tests that ran earlier in the same process counts too.
long peak_resident_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(ReadTool, AHugeFileIsReadPageByPageWithoutLoadingIt) {
  // 2 GiB, nearly all of it a hole: three lines of text (more than the binary probe looks at),
  // then a last line of NUL bytes.
  TempTree tree;
  tree.write("huge.log", "one\ntwo\n" + std::string(8190, 'x') + "\n");
  // Starting from off_t makes the product 64 bits wide; as int, 2 * 1024 * 1024 * 1024 would
  // overflow.
  constexpr off_t kSize = off_t{2} * 1024 * 1024 * 1024;
  // Growing a file with truncate adds zero bytes without writing them, so the test needs little
  // disk space. The text before them is 8 + 8190 + 1 = 8199 bytes.
  ASSERT_EQ(::truncate((tree / "huge.log").c_str(), kSize), 0);

  // The page is complete after two lines, but the total of 4 can only be known by scanning to the
  // end of the file.
  auto first = run_tool(tree.str(), "Read", {{"file_path", "huge.log"}, {"max_lines", 2}});
  EXPECT_EQ(first, answer("4 lines total. Showing from line 1, column 1:\none\ntwo\n\n[More content: call Read with "
                          "start_line=3, start_column=1 for the next page.]"));
  // The zero bytes contain no line break and form one line. Starting at column 100, a full page of
  // 5,200 characters puts the next cursor at 5300.
  auto last = run_tool(tree.str(), "Read", {{"file_path", "huge.log"}, {"start_line", 4}, {"start_column", 100}});
  EXPECT_EQ(last, answer("4 lines total. Showing from line 4, column 100:\n" + std::string(5200, '\0') +
                         "\n[More content: call Read with start_line=4, start_column=5300 for the next page.]"));
  // Holding the file would have taken 2 GiB; a page takes a few kilobytes.
  EXPECT_LT(peak_resident_kib(), 512 * 1024);
}

}  // namespace
}  // namespace halvex::local_agent
