// Field encoding: the byte layout on the wire and a reader that never runs past its bytes.
#include "platform/com/remote/Wire.h"

#include <gtest/gtest.h>

namespace {

using vm::ipc::WireReader;
using vm::ipc::WireWriter;

TEST(Wire, FieldsAreLittleEndianWithLengthPrefixedTexts) {
  WireWriter w;
  w.U8(0xA1);
  w.U16(0x0102);
  w.U32(0x03040506);
  w.I16(-2);
  w.F32(1.0f);
  w.Text("ok");
  // The I16 of -2 is 0xFFFE in two's complement, so FE FF; 1.0f has the bits 0x3F800000, so 00 00
  // 80 3F. The text's length takes four bytes, 02 00 00 00, with no terminator after the
  // characters.
  const std::vector<std::uint8_t> expected = {0xA1, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0xFE, 0xFF,
                                              0x00, 0x00, 0x80, 0x3F, 0x02, 0x00, 0x00, 0x00, 'o', 'k'};
  EXPECT_EQ(w.Data(), expected);

  WireReader r(w.Data());
  EXPECT_EQ(r.U8(), 0xA1);
  EXPECT_EQ(r.U16(), 0x0102);
  EXPECT_EQ(r.U32(), 0x03040506u);
  EXPECT_EQ(r.I16(), -2);
  EXPECT_EQ(r.F32(), 1.0f);
  EXPECT_EQ(r.Text(), "ok");
  EXPECT_TRUE(r.AtEnd());
}

TEST(Wire, ShortOrLyingInputFailsAndStaysFailed) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // The third case claims 0x7FFFFFFF bytes with one left; the last claims 3 with two left, the
  // smallest overrun.
  const Case cases[] = {
      {"empty", {}},
      {"short integer", {1, 2, 3}},
      {"text longer than the rest", {0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
      {"text length just past the end", {3, 0, 0, 0, 'a', 'b'}},
  };
  for (const auto& c : cases) {
    WireReader r(c.bytes);
    // Under four bytes not even a U32 fits, so the integer read fails; longer cases hold a whole
    // length, and it is the text after it that fails.
    if (c.bytes.size() < 4) {
      r.U32();
    } else {
      EXPECT_EQ(r.Text(), "") << c.what;
    }
    EXPECT_TRUE(r.Failed()) << c.what;
    EXPECT_EQ(r.U8(), 0) << c.what;  // nothing more is read once failed
    // Holds for the empty input too, where no bytes are left over: a failed reader does not count
    // as having reached its end.
    EXPECT_FALSE(r.AtEnd()) << c.what;
  }
  WireWriter w;
  w.U32(7);
  w.PatchU32(0, 0x11223344);
  WireReader patched(w.Data());
  EXPECT_EQ(patched.U32(), 0x11223344u);
}

TEST(Wire, BodiesPastTheFirstRoomAndAfterTakeKeepEveryByte) {
  WireWriter w;
  std::vector<std::uint8_t> expected;
  // Fields of every width across several growths of the body, and a run longer than the room.
  for (std::uint32_t i = 0; i < 40; ++i) {
    // Each pass adds 1 + 2 + 8 = 11 bytes, 440 in all.
    w.U8(static_cast<std::uint8_t>(i));
    w.U16(static_cast<std::uint16_t>(0x0100 + i));
    w.U64(0x1122334455667700ull + i);
    expected.push_back(static_cast<std::uint8_t>(i));
    expected.push_back(static_cast<std::uint8_t>(i));
    expected.push_back(0x01);
    for (int b = 0; b < 8; ++b) expected.push_back(static_cast<std::uint8_t>((0x1122334455667700ull + i) >> (8 * b)));
  }
  std::vector<std::uint8_t> run(WireWriter::kFirstCapacity * 3);
  for (std::size_t i = 0; i < run.size(); ++i) run[i] = static_cast<std::uint8_t>(i * 7);
  w.Bytes(run);
  // Bytes puts a four-byte length before the run; Raw, used further down, adds none.
  const std::uint32_t length = static_cast<std::uint32_t>(run.size());
  for (int b = 0; b < 4; ++b) expected.push_back(static_cast<std::uint8_t>(length >> (8 * b)));
  expected.insert(expected.end(), run.begin(), run.end());
  EXPECT_EQ(w.Data(), expected);
  const std::vector<std::uint8_t> taken = w.Take();
  EXPECT_EQ(taken, expected);

  // A writer taken from starts a new body.
  w.U32(0xA1B2C3D4);
  w.Raw("xy", 2);
  EXPECT_EQ(w.Data(), (std::vector<std::uint8_t>{0xD4, 0xC3, 0xB2, 0xA1, 'x', 'y'}));
}

TEST(Wire, RunsAreFilledAtTheEndAndReadInPlace) {
  WireWriter w;
  w.U16(0x0102);
  // Past the first room, so the body grows under the run.
  const std::size_t runSize = WireWriter::kFirstCapacity + 10;
  // The span points into the writer's body, so it is filled before the next write, which may grow
  // the body and move it.
  const std::span<std::uint8_t> run = w.Extend(runSize);
  ASSERT_EQ(run.size(), runSize);
  for (std::size_t i = 0; i < runSize; ++i) run[i] = static_cast<std::uint8_t>(i);
  w.U8(0xEE);
  // Extend adds no length prefix, so the reader has to know runSize itself.
  ASSERT_EQ(w.Size(), 2 + runSize + 1);

  WireReader r(w.Data());
  EXPECT_EQ(r.U16(), 0x0102);
  const std::span<const std::uint8_t> read = r.Next(runSize);
  ASSERT_EQ(read.size(), runSize);
  for (std::size_t i = 0; i < runSize; ++i) ASSERT_EQ(read[i], static_cast<std::uint8_t>(i)) << i;
  EXPECT_EQ(r.U8(), 0xEE);
  EXPECT_TRUE(r.AtEnd());
  // The empty run has to come before the one-byte read, because a failure stays.
  EXPECT_TRUE(r.Next(0).empty());
  EXPECT_FALSE(r.Failed()) << "an empty run is no read past the end";
  EXPECT_TRUE(r.Next(1).empty());
  EXPECT_TRUE(r.Failed());
}

}  // namespace
