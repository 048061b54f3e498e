/*
 * Checks how a byte is written in a trace: printable characters stand for themselves, control
 * characters appear as a bracketed name, and 0 and the bytes from 128 up as a bracketed decimal
 * number. ControlCharName returns null for bytes without a name.
 */
#include "common/host/TraceCharNames.h"

#include <gtest/gtest.h>

namespace vm::host {
namespace {

TEST(TraceCharNames, EveryByteHasItsText) {
  struct Case {
    uint8_t c;
    const char* text;
  } cases[] = {
      {0, "[0]"},     {1, "[SOH]"},  {9, "[HT]"},  {10, "[LF]"}, {13, "[CR]"},  {26, "[SUB]"},
      {27, "[ESC]"},  {31, "[US]"},  {32, " "},    {'A', "A"},   {126, "~"},    {127, "[DEL]"},
      {128, "[128]"}, {255, "[255]"},
  };
  for (const Case& c : cases) EXPECT_EQ(TraceCharText(c.c), c.text) << int(c.c);
}

TEST(TraceCharNames, OnlyControlCharactersHaveNames) {
  // Code 0 has no name, so the table starts at code 1 and code c sits at c - 1: 13 finds "[CR]" at
  // index 12.
  const char* const all[] = {"[SOH]", "[STX]", "[ETX]", "[EOT]", "[ENQ]", "[ACK]", "[BEL]", "[BS]",
                             "[HT]",  "[LF]",  "[VT]",  "[FF]",  "[CR]",  "[SO]",  "[SI]",  "[DLE]",
                             "[DC1]", "[DC2]", "[DC3]", "[DC4]", "[NAK]", "[SYN]", "[ETB]", "[CAN]",
                             "[EM]",  "[SUB]", "[ESC]", "[FS]",  "[GS]",  "[RS]",  "[US]"};
  for (int c = 1; c <= 31; ++c) ASSERT_STREQ(ControlCharName(static_cast<uint8_t>(c)), all[c - 1]) << c;
  EXPECT_STREQ(ControlCharName(127), "[DEL]");
  for (int c : {0, 32, 65, 126, 128, 200, 255}) EXPECT_EQ(ControlCharName(static_cast<uint8_t>(c)), nullptr) << c;
}

}  // namespace
}  // namespace vm::host
