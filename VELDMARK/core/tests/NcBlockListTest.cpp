#include <gtest/gtest.h>

#include <vector>

#include "PoolFixture.h"
#include "VELDMARK/core/NcBlock.h"

namespace veld {
namespace {

using BlockList = testing::PoolTest;

// Sequence numbers of the blocks on the list, checked forwards and backwards against the count.
std::vector<int> Sequence(const NcBlockList* list) {
  std::vector<int> forward, backward;
  for (NcBlock* b = nc_block_list_head(list); b != nullptr; b = b->next) forward.push_back(b->sequence);
  for (NcBlock* b = nc_block_list_tail(list); b != nullptr; b = b->prev)
    backward.insert(backward.begin(), b->sequence);
  EXPECT_EQ(forward, backward);
  EXPECT_EQ(static_cast<int>(forward.size()), list->count);
  if (list->head != nullptr) {
    EXPECT_EQ(list->head->prev, nullptr);
  }
  if (list->tail != nullptr) {
    EXPECT_EQ(list->tail->next, nullptr);
  }
  return forward;
}

TEST_F(BlockList, PushPopRemoveAndInsert) {
  NcBlockList* list = nc_block_list_new();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(nc_block_list_head(nullptr), nullptr);
  EXPECT_EQ(nc_block_list_pop_front(list), nullptr);

  NcBlock* b[5];
  for (int i = 0; i < 5; ++i) b[i] = nc_block_new_goto_n(i);
  nc_block_list_push_back(list, b[2]);
  nc_block_list_push_front(list, b[0]);
  nc_block_list_insert_before(list, b[2], b[1]);
  nc_block_list_insert_before(list, nullptr, b[3]);  // no anchor: appended
  EXPECT_EQ(Sequence(list), (std::vector<int>{0, 1, 2, 3}));

  // A block that is not on the list is neither removed nor used as an anchor.
  EXPECT_FALSE(nc_block_list_contains(list, b[4]));
  EXPECT_EQ(nc_block_list_remove(list, b[4]), nullptr);
  EXPECT_EQ(Sequence(list), (std::vector<int>{0, 1, 2, 3}));
  nc_block_list_insert_before(list, b[4], b[4]);
  EXPECT_EQ(Sequence(list), (std::vector<int>{0, 1, 2, 3, 4}));

  // Remove hands back the block it took off, whether it had a follower or was the tail.
  EXPECT_EQ(nc_block_list_remove(list, b[2]), b[2]);
  EXPECT_EQ(b[2]->next, nullptr);
  EXPECT_EQ(b[2]->prev, nullptr);
  EXPECT_EQ(nc_block_list_remove(list, b[4]), b[4]);
  EXPECT_EQ(Sequence(list), (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(nc_block_list_pop_front(list), b[0]);
  EXPECT_EQ(Sequence(list), (std::vector<int>{1, 3}));

  nc_block_free(b[0]);
  nc_block_free(b[2]);
  nc_block_free(b[4]);
  nc_block_list_delete(list);  // frees the blocks still on it
}

// Freeing what remove returns gives back the removed block's slot and no other: the blocks
// around it stay allocated and linked.
TEST_F(BlockList, FreeingTheRemovedBlockGivesBackItsSlotOnly) {
  NcBlockList* list = nc_block_list_new();
  for (int i = 0; i < 3; ++i) nc_block_list_push_back(list, nc_block_new_goto_n(i));
  const int freeBefore = nc_block_free_count();
  NcBlock* middle = list->head->next;
  nc_block_free(nc_block_list_remove(list, middle));
  EXPECT_EQ(nc_block_free_count(), freeBefore + 1);
  EXPECT_EQ(Sequence(list), (std::vector<int>{0, 2}));
  nc_block_free(nc_block_list_remove(list, middle));  // no longer on the list: nothing happens
  EXPECT_EQ(nc_block_free_count(), freeBefore + 1);
  EXPECT_EQ(Sequence(list), (std::vector<int>{0, 2}));
  nc_block_list_delete(list);
}

TEST_F(BlockList, SpliceMovesEverythingAndEmptiesTheOther) {
  NcBlockList* a = nc_block_list_new();
  NcBlockList* b = nc_block_list_new();
  for (int i = 0; i < 2; ++i) nc_block_list_push_back(a, nc_block_new_goto_n(i));
  for (int i = 2; i < 5; ++i) nc_block_list_push_back(b, nc_block_new_goto_n(i));
  nc_block_list_splice(a, b);
  EXPECT_EQ(Sequence(a), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(Sequence(b), std::vector<int>{});
  EXPECT_EQ(b->head, nullptr);
  EXPECT_EQ(b->tail, nullptr);

  nc_block_list_splice(b, a);  // into an empty list
  EXPECT_EQ(Sequence(b), (std::vector<int>{0, 1, 2, 3, 4}));
  nc_block_list_splice(b, b);  // onto itself: nothing changes
  EXPECT_EQ(Sequence(b), (std::vector<int>{0, 1, 2, 3, 4}));

  nc_block_list_free_all(b);
  EXPECT_EQ(b->count, 0);
  EXPECT_EQ(nc_block_free_count(), kNcBlockPoolSize);
  nc_block_list_delete(a);
  nc_block_list_delete(b);
}

}  // namespace
}  // namespace veld
