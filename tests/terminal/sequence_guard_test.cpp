/*
 * Runs byte strings through a SequenceGuard and compares what its callback receives with what
 * should get past it. The callback's pieces are written out as one string, so text, control
 * sequences and repeat counts can be checked by a single comparison. A table of cases goes through
 * twice, once whole and once byte by byte with the same guard, because the guard must carry a
 * half-read sequence from one feed to the next. Pseudo-random sequences then test the parameter
 * limit beyond the listed cases.
 */
#include "terminal/sequence_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace halvex::terminal {
namespace {

using Piece = SequenceGuard::Piece;

// What reaches the sink, written out: text as it is, a control sequence in [brackets], a
// repeat as {count}.
std::string pass(SequenceGuard& guard, std::string_view bytes, int rows = 24, int cols = 80) {
  // Starts empty on each call, while the guard keeps its state, so a call that only feeds part of
  // a sequence can return nothing.
  std::string out;
  guard.feed(bytes, rows, cols, [&](Piece kind, std::string_view part, long count) {
    if (kind == Piece::Text)
      out += part;
    else if (kind == Piece::Control)
      out += "[" + std::string(part) + "]";
    else
      out += "{" + std::to_string(count) + "}";
  });
  return out;
}

std::string pass_whole(std::string_view bytes) {
  // A new guard for each input keeps an unfinished sequence from leaking into the next case.
  SequenceGuard guard;
  return pass(guard, bytes);
}

std::string pass_bytewise(std::string_view bytes) {
  SequenceGuard guard;
  std::string out;
  // The view points at the loop variable, so it is valid only during this call.
  for (char b : bytes) out += pass(guard, std::string_view(&b, 1));
  return out;
}

struct GuardCase {
  const char* name;
  std::string bytes;
  std::string passed;
};

TEST(SequenceGuard, BoundsWhatReachesTheParser) {
  const std::string csi = "\x1b[";
  // Separators set the parameter count: 38:2 followed by 14 colons has 15 separators, hence 16
  // parameters. The 500L case gives 24 because pass defaults to 24 rows.
  const std::vector<GuardCase> cases = {
      {"text passes unchanged", "a\tb\r\n", "a\tb\r\n"},
      {"an ordinary sequence passes", csi + "1;31m", "[\x1b[1;31m]"},
      {"sixteen parameters pass", csi + std::string(15, ';') + "m", "[\x1b[" + std::string(15, ';') + "m]"},
      {"parameters past the sixteenth are dropped", csi + std::string(18, ';') + "8h",
       "[\x1b[" + std::string(15, ';') + "h]"},
      {"sub-parameters count as parameters", csi + "38:2:" + std::string(17, ':') + "m",
       "[\x1b[38:2" + std::string(14, ':') + "m]"},
      {"a long number is clamped", csi + "99999999999999999999m", "[\x1b[65535m]"},
      {"a count beyond the screen is clamped", csi + "500L", "[\x1b[24L]"},
      {"two private markers: dropped", csi + "??25hx", "x"},
      {"a marker among the parameters: dropped", csi + "1?2hx", "x"},
      {"a digit after an intermediate: dropped", csi + "1 2qx", "x"},
      {"an over-long sequence is dropped whole", csi + std::string(200, '1') + "mx", "x"},
      {"REP is reported, not passed", "a" + csi + "3b", "a{3}"},
      {"REP of 0 counts as 1", "a" + csi + "0b", "a{1}"},
      {"REP with sub-parameters keeps its count", csi + ":::::::::::::::::::b", "{1}"},
      {"an OSC ended by BEL never passes", "\x1b]0;title\x07x", "x"},
      {"an OSC ended by ESC backslash never passes", "\x1b]2;title\x1b\\x", "x"},
      {"controls inside an OSC are swallowed", "\x1b]P\x02\n\x1b\\x", "x"},
      {"DCS, SOS, PM and APC never pass", "\x1bPq#0\x1b\\\x1bXs\x1b\\\x1b^p\x1b\\\x1b_a\x1b\\x", "x"},
      {"an ESC inside a string ends it and starts a sequence", "\x1b]0;t\x1b[2Jx", "[\x1b[2J]x"},
      {"CAN ends a string", "\x1b]0;t\x18x", "x"},
      {"an escape with one intermediate passes", "\x1b(Bx", "[\x1b(B]x"},
      {"an escape with many intermediates is dropped", "\x1b((((((((((((((((((((Bx", "x"},
      {"an intermediate before a sequence or string introducer: dropped", "\x1b [b\x1b!]x\x1b#Py", "bxy"},
      {"ESC before a character is dropped, the character kept", "\x1b\xc3\xa9", "\xc3\xa9"},
      {"a control inside a sequence takes effect", csi + "1\n2H", "[\n][\x1b[12H]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pass_whole(c.bytes), c.passed) << c.name;
    // Controls, sequences and repeats arrive the same in any pieces; text may come in more parts.
    EXPECT_EQ(pass_bytewise(c.bytes), c.passed) << c.name << " fed byte by byte";
  }
}

TEST(SequenceGuard, NoSequenceReachingTheParserHasMoreThanSixteenParameters) {
  uint32_t seed = 99;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so they are shifted out before
    // the modulo.
    return seed >> 8;
  };
  const char alphabet[] = "0123456789;:;:;:?>= !\"$'m";
  for (int round = 0; round < 2000; ++round) {
    std::string s = "\x1b[";
    const int length = static_cast<int>(next() % 90);
    // The subtraction leaves out the literal's closing NUL. An m drawn here can end the sequence
    // early.
    for (int i = 0; i < length; ++i) s += alphabet[next() % (sizeof alphabet - 1)];
    s += "mhbqp"[next() % 5];
    SequenceGuard guard;
    guard.feed(s, 24, 80, [&](Piece kind, std::string_view part, long) {
      // A final b is reported as a repeat, so it is not counted here.
      if (kind != Piece::Control) return;
      const auto separators = std::count_if(part.begin(), part.end(), [](char c) { return c == ';' || c == ':'; });
      // Strictly less, since n separators make n + 1 parameters: 15 pass, 16 fail.
      ASSERT_LT(separators, SequenceGuard::kMaxParameters) << ::testing::PrintToString(s);
    });
  }
}

}  // namespace
}  // namespace halvex::terminal
