// The code-translation files the system ships: every code maps to the internal word the
// interpreter's builder expects.

#include <gtest/gtest.h>

#include <string>

#include "NcTestSupport.h"
#include "VELDMARK/interpreter/NcCodeTable.h"
#include "VELDMARK/interpreter/NcParse.h"

namespace veld {
namespace {

// Serves both as a row of the tables below and as the result of Translate. The kind is an internal
// number or, as for F1, the letter itself.
struct Expect {
  const char* word;
  int kind;
  int code;
};

// Common to both files.
constexpr Expect kCommon[] = {
    {"G0", 129, 0},    {"G1", 129, 1},    {"G2", 129, 2},    {"G3", 129, 3},    {"G4", 128, 0},
    {"G9", 132, 1},    {"G10", 128, 3},   {"G17", 130, 0},   {"G18", 130, 1},   {"G19", 130, 2},
    {"G20", 134, 0},   {"G21", 134, 1},   {"G27", 128, 7},   {"G28", 128, 8},   {"G29", 128, 9},
    {"G40", 135, 0},   {"G41", 135, 1},   {"G42", 135, 2},   {"G43", 136, 1},   {"G44", 136, 2},
    {"G49", 136, 0},   {"G50", 139, 0},   {"G51", 139, 1},   {"G52", 128, 27},  {"G53", 128, 18},
    {"G54", 142, 1},   {"G59", 142, 6},   {"G59.3", 142, 9}, {"G68", 144, 1},   {"G69", 144, 0},
    {"G73", 137, 6},   {"G74", 137, 7},   {"G76", 137, 9},   {"G80", 137, 0},   {"G81", 137, 4},
    {"G82", 137, 5},   {"G83", 137, 6},   {"G84", 137, 7},   {"G85", 137, 8},   {"G89", 137, 12},
    {"G90", 131, 1},   {"G91", 131, 0},   {"G92", 128, 20},  {"G93", 133, 1},   {"G94", 133, 0},
    {"G98", 138, 0},   {"G99", 138, 1},   {"G90.1", 3, 1},   {"G91.1", 2, 1},   {"M0", 160, 1},
    {"M1", 201, 0},    {"M2", 160, 0},    {"M3", 161, 10},   {"M4", 161, 11},   {"M5", 162, 10},
    {"M6", 172, 9},    {"M7", 161, 4},    {"M8", 161, 5},    {"M19", 128, 26},  {"M22", 163, 1},
    {"M30", 160, 0},   {"M98", 160, 2},   {"M99", 160, 3},   {"M666", 128, 8},  {"X1", 192, 0},
    // What a sub-program file read to its end answers: it closes the source as M161 does.
    {"M99.1", 163, 6}, {"M160", 163, 5},  {"M161", 163, 6},
    {"Y1", 192, 1},    {"Z1", 192, 2},    {"A1", 172, 0},    {"U1", 204, 0},    {"I1", 193, 0},
    {"K1", 193, 2},    {"F1", 'F', 0},    {"T3", 172, 3},    {"/2", 200, 2},
};

// Only on the real controller.
constexpr Expect kRealOnly[] = {
    {"G31.1", 128, 24}, {"G37", 172, 5},   {"G84.2", 137, 13}, {"G131.2", 172, 5},
    {"G801.1", 129, 0}, {"M801.2", 172, 9}, {"G801.3", 172, 5}, {"G801.4", 205, 0},
};

// Takes the parser's two steps for one word: the number after the letter is read and encoded, then
// the lookup replaces the code. G59.3 is looked up as 5930 and comes back as kind 142, code 9.
// Flags and macro text are dropped.
Expect Translate(const NcCodeTable* table, const char* word) {
  const char* p = word + 1;
  double value = 0;
  int code = 0;
  nc_number_parse(&p, &value, &code);
  uint32_t flags = 0;
  const char* macro = nullptr;
  const int kind = nc_codes_lookup(table, word[0], &code, &flags, &macro);
  return {word, kind, code};
}

class ShippedCodesTest : public ::testing::TestWithParam<const char*> {
 protected:
  // A fatal failure here makes the test framework skip the test body, so no test looks up codes in
  // a table that did not load.
  void SetUp() override {
    const std::string path = std::string(VELD_NC_DATA_DIR) + "/" + GetParam();
    ASSERT_EQ(nc_codes_load(path.c_str(), &table_), 0);
  }
  void TearDown() override { nc_codes_free(table_); }
  NcCodeTable* table_ = nullptr;
};

TEST_P(ShippedCodesTest, CodesMapToTheirInternalWords) {
  for (const Expect& e : kCommon) {
    const Expect got = Translate(table_, e.word);
    EXPECT_EQ(got.kind, e.kind) << e.word;
    EXPECT_EQ(got.code, e.code) << e.word;
  }
  // The extra codes must translate with this file only. With the other one they must be undefined,
  // so a code added there by mistake fails the test.
  const bool real = std::string(GetParam()) == "VELD4K.COD";
  for (const Expect& e : kRealOnly) {
    const Expect got = Translate(table_, e.word);
    if (real) {
      EXPECT_EQ(got.kind, e.kind) << e.word;
      EXPECT_EQ(got.code, e.code) << e.word;
    } else {
      // The letters G and M have blocks in both files, so the answer is an undefined code and not
      // an undefined letter.
      EXPECT_EQ(got.kind, kNcCodeUndefined) << e.word;
    }
  }
  EXPECT_STREQ(nc_codes_comments(table_), "(;");
}

// M9 is a macro, so the parser writes its expansion back into the caller's buffer and then parses
// those words. The buffer therefore needs room for the longest line, 127 characters and the
// terminator, not just for "M9". The state gets no variables or machine here, as the line uses
// neither.
TEST_P(ShippedCodesTest, CoolantOffSwitchesBothOutputs) {
  NcModalState* m = nc_modal_new();
  nc_modal_reset(m);
  char line[128] = "M9";
  EXPECT_EQ(nc_parse_line(table_, nullptr, m, line, nullptr), 0);
  EXPECT_STREQ(line, "M107 M108");
  // Read after both expanded words have been parsed, group 2 holds the single value 5.
  EXPECT_EQ(nc_modal_m(m, 2), 5);
  nc_modal_free(m);
}

// Runs each TEST_P once per file, with the name added to the data folder's path. "VELD4K.COD" is
// also compared as text in CodesMapToTheirInternalWords, so a new name has to be changed in both
// places.
INSTANTIATE_TEST_SUITE_P(Files, ShippedCodesTest, ::testing::Values("testctl.cod", "VELD4K.COD"));

}  // namespace
}  // namespace veld
