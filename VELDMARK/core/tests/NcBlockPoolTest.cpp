/*
 * Exercises the fixed pool that NC blocks are allocated from, and the constructors that fill them.
 * A block goes from allocation through its constructor to nc_block_free, which also releases what
 * the block owns: nested blocks, and callbacks that are told to let go. The free count is the main
 * witness, since a leak or a double release shows up as a wrong number. Later tests cover copying,
 * rebuilding the pool after it was destroyed, and the way constructors convert, cut and clamp
 * their arguments.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PoolFixture.h"
#include "VELDMARK/core/NcBlock.h"

namespace veld {
namespace {

using BlockPool = testing::PoolTest;

TEST_F(BlockPool, HoldsExactly512AndReusesTheLastFreedSlotFirst) {
  std::vector<NcBlock*> blocks;
  for (int i = 0; i < kNcBlockPoolSize; ++i) {
    NcBlock* b = nc_block_alloc(kNcSync);
    ASSERT_NE(b, nullptr) << i;
    blocks.push_back(b);
  }
  EXPECT_EQ(nc_block_free_count(), 0);
  EXPECT_EQ(nc_block_alloc(kNcSync), nullptr);
  EXPECT_EQ(nc_block_new_dwell(1.0), nullptr);  // every constructor reports exhaustion

  // With the pool full, the slot freed here is the single one available, so the next allocation
  // must return it, now with the new type.
  NcBlock* freed = blocks[200];
  nc_block_free(freed);
  EXPECT_EQ(nc_block_free_count(), 1);
  NcBlock* again = nc_block_alloc(kNcFeedMove);
  EXPECT_EQ(again, freed);
  EXPECT_EQ(again->type, kNcFeedMove);

  // With two free slots the search goes on from behind the slot it gave last.
  nc_block_free(blocks[10]);
  nc_block_free(blocks[300]);
  EXPECT_EQ(nc_block_alloc(kNcSync), blocks[300]);
  EXPECT_EQ(nc_block_alloc(kNcSync), blocks[10]);

  // The slots handed out again are the same addresses already in the vector, so freeing each entry
  // once empties the pool.
  for (NcBlock* b : blocks) nc_block_free(b);
}

TEST_F(BlockPool, NewBlocksAreZeroedEvenInAReusedSlot) {
  NcBlock* b = nc_block_new_message(1, 1, "dirty", 2);
  ASSERT_NE(b, nullptr);
  // The link is dirtied along with the message text, so that clearing has something to undo in
  // both the common part and the type's own part.
  b->next = b;
  nc_block_free(b);
  NcBlock* c = nc_block_alloc(kNcMessage);
  ASSERT_EQ(c, b);
  EXPECT_EQ(c->next, nullptr);
  EXPECT_EQ(c->message.flags, 0);
  EXPECT_STREQ(c->message.text, "");
  nc_block_free(c);
}

// A pointer is released only if it is the start of a slot in use. The stack block, the null and
// the address 8 bytes into a slot all fail that, so the count stays at two blocks taken, a and b.
TEST_F(BlockPool, DoubleFreeAndForeignPointersAreIgnored) {
  NcBlock* a = nc_block_alloc(kNcSync);
  NcBlock* b = nc_block_alloc(kNcSync);
  nc_block_free(a);
  const int count = nc_block_free_count();
  nc_block_free(a);
  EXPECT_EQ(nc_block_free_count(), count);
  // The cursor still points at a: the second free did not move it elsewhere.
  EXPECT_EQ(nc_block_alloc(kNcSync), a);

  NcBlock onStack{};
  nc_block_free(&onStack);
  nc_block_free(nullptr);
  nc_block_free(reinterpret_cast<NcBlock*>(reinterpret_cast<char*>(b) + 8));  // inside a slot
  EXPECT_EQ(nc_block_free_count(), kNcBlockPoolSize - 2);
  nc_block_free(a);
  nc_block_free(b);
}

// Freeing the outer block gives back the nested one too: two slots are in use before the call and
// none after it. The caller must not free the nested block itself.
TEST_F(BlockPool, FreeingReleasesWhatTheBlockOwns) {
  NcBlock* nested = nc_block_alloc(kNcFeedMove);
  NcBlock* error = nc_block_new_error(nested, 28, "stop");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(nc_block_free_count(), kNcBlockPoolSize - 2);
  nc_block_free(error);
  EXPECT_EQ(nc_block_free_count(), kNcBlockPoolSize);

  NcBlock* feed = nc_block_alloc(kNcFeedMove);
  NcBlock* skip = nc_block_new_skip_move(nullptr, nullptr, 5.0, 3, 1, 0, 0, feed);
  nc_block_free(skip);
  EXPECT_EQ(nc_block_free_count(), kNcBlockPoolSize);

  // A block that names itself as its nested block is freed once.
  NcBlock* self = nc_block_new_error(nullptr, 1, "");
  // Following the nested pointer without a check would lead back to the same block again and
  // again.
  self->error.nested = self;
  nc_block_free(self);
  EXPECT_EQ(nc_block_free_count(), kNcBlockPoolSize);
}

// The callbacks are plain functions that cannot capture anything, so their record is static. It
// outlives a test and has to be cleared before use.
struct CallbackLog {
  static inline std::vector<std::string> calls;
};

int RecordCallback(CtlCore* core, NcBlock* block, int phase) {
  CallbackLog::calls.push_back("callback core=" + std::string(core ? "set" : "null") +
                               " arg=" + std::to_string(block->callback.arg) +
                               " phase=" + std::to_string(phase));
  return 1;
}

int RecordGenerator(NcInterpreter* interp, NcBlock* block) {
  CallbackLog::calls.push_back("generator interp=" + std::string(interp ? "set" : "null") +
                               " object=" + *static_cast<std::string*>(block->object.object));
  return 0;
}

// Release calls the function one last time with phase 7 and no core, and the generator with no
// interpreter, so such functions must cope with null there. The object has to outlive the block,
// because the generator still reads it during the free.
TEST_F(BlockPool, FreeingCallbackAndGeneratorBlocksCallsThemToRelease) {
  CallbackLog::calls.clear();
  std::string object = "cycle";
  nc_block_free(nc_block_new_callback(RecordCallback, 42));
  nc_block_free(nc_block_new_object(4, 0, &object, RecordGenerator));
  nc_block_free(nc_block_new_callback(nullptr, 1));  // no function: nothing to call
  EXPECT_EQ(CallbackLog::calls, (std::vector<std::string>{"callback core=null arg=42 phase=7",
                                                          "generator interp=null object=cycle"}));
}

// Four slots are in use after the copy: the skip block, its nested feed move and a copy of each. A
// shared nested block would be released with the first owner and again with the second.
TEST_F(BlockPool, CopyTakesTheWholeRecordAndItsOwnNestedBlock) {
  NcAxisPos target{{1, 2, 3, 4}, 0x10, 0x7};
  NcBlock* feed = nc_block_new_feed_move(&target, 12.5, nullptr, 1);
  NcBlock* skip = nc_block_new_skip_move(&target, nullptr, 12.5, 2, 1, 1, 100, feed);
  skip->next = skip->prev = skip;
  NcBlock* copy = nc_block_copy(skip);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, skip);
  EXPECT_EQ(copy->type, kNcSkipMove);
  EXPECT_EQ(copy->next, skip);  // links are copied; the caller relinks
  EXPECT_EQ(copy->skipMove.jumpSequence, 100);
  ASSERT_NE(copy->skipMove.nested, nullptr);
  EXPECT_NE(copy->skipMove.nested, feed);
  EXPECT_EQ(copy->skipMove.nested->feedMove.feed, 12.5);
  EXPECT_EQ(nc_block_free_count(), kNcBlockPoolSize - 4);

  // Freeing both never frees a slot twice nor one that now holds another block.
  nc_block_free(skip);
  // This block moves into a slot the first free gave back. Freeing the copy must not touch it, so
  // exactly one slot stays in use.
  NcBlock* other = nc_block_alloc(kNcSync);
  nc_block_free(copy);
  EXPECT_EQ(nc_block_free_count(), kNcBlockPoolSize - 1);
  nc_block_free(other);
}

// One slot is left, enough for the outer copy but not for the nested one. The half-made copy has
// to give its slot back, which is why the count is 1 again after the failure.
TEST_F(BlockPool, CopyFailsCleanlyWhenThePoolRunsOut) {
  std::vector<NcBlock*> fill;
  NcBlock* error = nc_block_new_error(nc_block_alloc(kNcFeedMove), 5, "x");
  while (nc_block_free_count() > 1) fill.push_back(nc_block_alloc(kNcSync));
  EXPECT_EQ(nc_block_copy(error), nullptr);  // room for the copy but not its nested block
  EXPECT_EQ(nc_block_free_count(), 1);
  for (NcBlock* b : fill) nc_block_free(b);
  nc_block_free(error);
}

TEST_F(BlockPool, DestroyedPoolIsRecreatedByTheNextAllocation) {
  NcBlock* b = nc_block_alloc(kNcSync);
  ASSERT_NE(b, nullptr);
  nc_block_pool_destroy();
  // With no pool in place the count reports the full size, as nothing is taken.
  EXPECT_EQ(nc_block_free_count(), kNcBlockPoolSize);
  nc_block_free(b);  // a block of the old pool is no slot of the new one
  NcBlock* c = nc_block_alloc(kNcSync);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(nc_block_free_count(), kNcBlockPoolSize - 1);
  nc_block_free(c);
}

// Some constructors pick the type from an argument, such as output on or off from 1 or 0, while
// others are handed the type or have a fixed one. Null texts, positions and tables are accepted by
// the rows that pass them.
TEST_F(BlockPool, ConstructorsChooseTypesAndStoreTheirFields) {
  struct Case {
    NcBlock* block;
    int type;
  };
  const Case cases[] = {
      {nc_block_new_output(1, 5), kNcOutputOn},
      {nc_block_new_output(0, 5), kNcOutputOff},
      {nc_block_new_aux_switch(7), kNcAuxOn},
      {nc_block_new_aux_switch(0), kNcAuxOff},
      {nc_block_new_wait_input(kNcWaitInputOff, 3), kNcWaitInputOff},
      {nc_block_new_wait_input(kNcWaitInputOn, 3), kNcWaitInputOn},
      {nc_block_new_tool_length(kNcToolLength2, 3, -6, 4, nullptr), kNcToolLength2},
      {nc_block_new_comp_start(kNcCompStartRight, nullptr, 0, 1, 2), kNcCompStartRight},
      {nc_block_new_arc(kNcArcCcw, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0), kNcArcCcw},
      {nc_block_new_int55(1), kNcLimitOverride},
      {nc_block_new_spindle_mode(1), kNcSingleNode},
      {nc_block_new_arc_mode(1), kNcArcMode},
      {nc_block_new_int61(7), kNcToolNumber},
      {nc_block_new_int65(0), kNcFeedOverride},
      {nc_block_new_spindle_servo_off(1), kNcSpindleServoMode},
      {nc_block_new_spindle_servo(1), kNcSpindleServoSwitch},
      {nc_block_new_int72(1), kNcSpindleWait},
      {nc_block_new_source_command("SRC"), kNcSourceOpen},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.block, nullptr);
    EXPECT_EQ(c.block->type, c.type);
    nc_block_free(c.block);
  }

  NcBlock* out = nc_block_new_output(1, 9);
  EXPECT_EQ(out->output, 9);
  nc_block_free(out);
  NcBlock* tool = nc_block_new_int61(7);
  EXPECT_EQ(tool->value, 7);
  nc_block_free(tool);
}

// 0.0019 s is 1.9 ms and is stored as 1. 1e12 s would be 1e15 ms, more than an int can hold, and
// is held at 2147483647.
TEST_F(BlockPool, DwellStoresWholeMillisecondsTruncated) {
  struct Case {
    double seconds;
    int ms;
  };
  for (const Case& c : {Case{1.5, 1500}, Case{0.0019, 1}, Case{2.5, 2500}, Case{0.0, 0},
                        Case{1e12, 2147483647}}) {
    NcBlock* b = nc_block_new_dwell(c.seconds);
    EXPECT_EQ(b->type, kNcDwell);
    EXPECT_EQ(b->dwellMs, c.ms) << c.seconds;
    nc_block_free(b);
  }
}

// Bit 0 of the first argument becomes flag 1 and bit 0 of the second becomes flag 2. So 3 and 2
// give 1, and 0 and 1 give 2. A null text is stored as an empty one.
TEST_F(BlockPool, MessageFlagsComeFromTheLowBitsOfTheirArguments) {
  NcBlock* b = nc_block_new_message(3, 2, "Check the part", 1);
  EXPECT_EQ(b->message.flags, 1);  // warning from bit 0 of 3; pause from bit 0 of 2 is clear
  EXPECT_STREQ(b->message.text, "Check the part");
  EXPECT_EQ(b->message.display, 1);
  EXPECT_EQ(b->message.textId, 0);
  nc_block_free(b);
  b = nc_block_new_message(0, 1, nullptr, 2);
  EXPECT_EQ(b->message.flags, 2);
  EXPECT_STREQ(b->message.text, "");
  nc_block_free(b);
}

// The exact lengths also show that the cut texts are still terminated, since strlen would
// otherwise run on past the field.
TEST_F(BlockPool, TextsAreCutTo127BytesAndThePromptTo79) {
  const std::string longText(300, 'x');
  NcBlock* marker = nc_block_new_line_marker(longText.c_str(), 4, 1, 0);
  EXPECT_EQ(std::strlen(marker->lineMarker.text), 127u);
  EXPECT_EQ(marker->lineMarker.lineIndex, 4);
  NcBlock* value = nc_block_new_input_value(500, -1, 0.0, 10.0, longText.c_str());
  EXPECT_EQ(std::strlen(value->inputValue.prompt), 79u);
  EXPECT_EQ(value->inputValue.defaultFrom, -1);
  EXPECT_EQ(value->inputValue.result, 0);
  NcBlock* sound = nc_block_new_sound(2, longText.c_str());
  EXPECT_EQ(std::strlen(sound->sound.name), 127u);
  nc_block_free(marker);
  nc_block_free(value);
  nc_block_free(sound);
}

// The low digit of the mode is replaced and the upper one kept: 0x51 becomes 0x50 for a position
// set and 0x52 for a reference move. The mask 0xA3 passes through whole, including its upper bits.
TEST_F(BlockPool, PositionSetAndMachineMovesSetTheModeAndKeepUpperBits) {
  const NcAxisPos target{{1, 2, 3, 4}, 0x51, 0xA3};
  NcBlock* set = nc_block_new_position_set(&target, nullptr, nullptr, 1);
  EXPECT_EQ(set->positionSet.target.mode, 0x50u);
  EXPECT_EQ(set->positionSet.target.mask, 0xA3);
  EXPECT_EQ(set->positionSet.variant, 1);
  NcBlock* ref = nc_block_new_ref_move(&target, nullptr);
  EXPECT_EQ(ref->type, kNcRefMove);
  EXPECT_EQ(ref->rapidMove.target.mode, 0x52u);
  EXPECT_EQ(ref->rapidMove.target.coords[3], 4.0);
  nc_block_free(set);
  nc_block_free(ref);
}

}  // namespace
}  // namespace veld
