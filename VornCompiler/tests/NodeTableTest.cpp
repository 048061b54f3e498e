// The numbers kept by node: each node its own, however many nodes come after it and however close
// their addresses lie (nodes of one block are a few words apart), and none for a node never given
// any; a cleared table knows no node.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "VornCompiler/NodeTable.h"

namespace vm::compiler {
namespace {

// Addresses only: the table never reads a node.
const CNode* NodeAt(const std::vector<uint64_t>& block, size_t i) {
  return reinterpret_cast<const CNode*>(&block[i]);
}

TEST(NodeTableTest, EachNodeKeepsItsOwnNumbersAsTheTableGrows) {
  std::vector<uint64_t> block(120'000);
  CNodeTable table;
  // Every other word: the others are nodes never entered, asked for all the same.
  for (size_t i = 0; i < block.size(); i += 2) {
    CNodeTable::CNumbers& numbers = table.At(NodeAt(block, i));
    EXPECT_EQ(numbers.label, -1);
    EXPECT_EQ(numbers.record, -1);
    EXPECT_EQ(numbers.firstLabel, -1);
    EXPECT_FALSE(numbers.pending);
    numbers.label = static_cast<int32_t>(i);
    if (i % 6 == 0) numbers.record = static_cast<int32_t>(i / 2);
    numbers.pending = i % 4 == 0;
  }
  for (size_t i = 0; i < block.size(); ++i) {
    const CNodeTable::CNumbers* numbers = table.Find(NodeAt(block, i));
    if (i % 2 != 0) {
      EXPECT_EQ(numbers, nullptr) << i;
      continue;
    }
    ASSERT_NE(numbers, nullptr) << i;
    EXPECT_EQ(numbers->label, static_cast<int32_t>(i));
    EXPECT_EQ(numbers->record, i % 6 == 0 ? static_cast<int32_t>(i / 2) : -1);
    EXPECT_EQ(numbers->pending, i % 4 == 0);
    // Asked to make them again, the same numbers.
    EXPECT_EQ(table.At(NodeAt(block, i)).label, static_cast<int32_t>(i));
  }
  table.Clear();
  EXPECT_EQ(table.Find(NodeAt(block, 0)), nullptr);
  EXPECT_EQ(table.At(NodeAt(block, 0)).label, -1);
}

TEST(NodeTableTest, RoomTakenAheadKeepsWhatTheTableHolds) {
  std::vector<uint64_t> block(5'000);
  CNodeTable table;
  for (size_t i = 0; i < 100; ++i) table.At(NodeAt(block, i)).label = static_cast<int32_t>(i);
  table.Reserve(table.Count() + 4'000);
  for (size_t i = 100; i < block.size(); ++i) table.At(NodeAt(block, i)).label = static_cast<int32_t>(i);
  ASSERT_EQ(table.Count(), block.size());
  for (size_t i = 0; i < block.size(); ++i) {
    const CNodeTable::CNumbers* numbers = table.Find(NodeAt(block, i));
    ASSERT_NE(numbers, nullptr) << i;
    EXPECT_EQ(numbers->label, static_cast<int32_t>(i)) << i;
  }
}

TEST(NodeTableTest, AnEmptyTableFindsNothing) {
  const CNodeTable table;
  uint64_t word = 0;
  EXPECT_EQ(table.Find(reinterpret_cast<const CNode*>(&word)), nullptr);
}

}  // namespace
}  // namespace vm::compiler
