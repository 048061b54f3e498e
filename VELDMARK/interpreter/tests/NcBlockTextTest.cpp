// The text form of blocks: numbers as "%.6f" prints them with trailing zeros dropped, and whole
// stream lines.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/interpreter/NcBlockText.h"

namespace veld {
namespace {

// What the block text has always printed: printf's "%.6f", trailing zeros and a point left last
// dropped, "-0" as "0".
std::string PrintfNum(double v) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s == "-0" ? "0" : s;
}

TEST(NcBlockText, NumbersReadAsPrintfPrintsThemToSixDecimals) {
  struct Case {
    double value;
    std::string text;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {-0.0000004, "0"},
      {-0.0000005, "0"},  // just below the half in binary
      {12.0000005, "12.000001"},  // just above it
      {1.5, "1.5"},
      {-2.0, "-2"},
      {0.1, "0.1"},
      {0.000001, "0.000001"},
      {-0.000001, "-0.000001"},
      {0.0078125, "0.007812"},   // an exact tie (1/128) goes to the even digit
      {0.0234375, "0.023438"},   // and so does this one (3/128), upwards
      {-0.0078125, "-0.007812"},
      {2.5e-7, "0"},
      {7.5e-7, "0.000001"},
      {123456789.123456789, "123456789.123457"},
      {3999999999.999999, "3999999999.999999"},
      {3999999999.9999995, "4000000000"},
      {4.0e9, "4000000000"},
      {-4.25e9, "-4250000000"},
      {1e300, PrintfNum(1e300)},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    block_text::AppendNum(out, c.value);
    EXPECT_EQ(out, "x" + c.text) << c.value;
    EXPECT_EQ(block_text::Num(c.value), c.text) << c.value;
  }
}

// Many numbers of every size the blocks carry, ties and near-ties of the sixth decimal among them,
// read as printf prints them.
TEST(NcBlockText, EveryNumberMatchesPrintf) {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  int checked = 0;
  auto check = [&checked](double v) {
    ASSERT_EQ(block_text::Num(v), PrintfNum(v)) << std::hexfloat << v;
    ++checked;
  };
  for (int i = 0; i < 100000; ++i) {
    // A random double of magnitude 1e-8 .. 1e10, either sign.
    const double unit = static_cast<double>(next() >> 11) / 9007199254740992.0;
    const double magnitude = std::pow(10.0, -8.0 + 18.0 * static_cast<double>(next() % 1000) / 1000.0);
    const double v = (next() & 1) != 0 ? -unit * magnitude : unit * magnitude;
    check(v);
    // The decimal half-way points of the sixth decimal and their neighbours.
    const double half = (std::floor(v * 1e6) + 0.5) / 1e6;
    check(half);
    check(std::nextafter(half, 0.0));
    check(std::nextafter(half, 1e300));
  }
  // Binary fractions whose sixth decimal ends in an exact tie.
  for (int k = -4096; k <= 4096; ++k) {
    check(k / 128.0);
    check(k / 64.0 + 1e3);
    check(std::ldexp(static_cast<double>(k), -20));
  }
  EXPECT_GT(checked, 400000);
}

TEST(NcBlockText, StreamLinesAppendToWhatIsThere) {
  NcBlock marker{};
  marker.type = kNcLineMarker;
  marker.lineMarker.lineIndex = 41;
  std::strcpy(marker.lineMarker.text, "G1 X1.5 F40");
  NcBlock move{};
  move.type = kNcFeedMove;
  move.feedMove.start[0] = -0.25;
  move.feedMove.target.coords[0] = 1.5;
  move.feedMove.target.coords[2] = -0.0000001;
  move.feedMove.target.mode = 0x21;
  move.feedMove.target.mask = 0x1F;
  move.feedMove.feed = 40;
  move.feedMove.flags = 1;

  std::string stream = "before\n";
  nc_block_append_stream_line(stream, &marker);
  nc_block_append_stream_line(stream, &move);
  EXPECT_EQ(stream,
            "before\n"
            "42 G1 X1.5 F40\n"
            "  3: from (-0.25 0 0 0) to (1.5 0 0 0) mode 1 mask 15 feed 40 flags 1\n");
  EXPECT_EQ(nc_block_stream_line(&marker), "42 G1 X1.5 F40");
  EXPECT_EQ(nc_block_describe(&move), "3: from (-0.25 0 0 0) to (1.5 0 0 0) mode 1 mask 15 feed 40 flags 1");
}

}  // namespace
}  // namespace veld
