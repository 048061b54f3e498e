// The table of texts gives each distinct text one index, and each index its text, unmoved however
// many texts come after it: empty texts, texts longer than a block, texts that differ in one
// character only, and enough of them to grow the table many times.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "VornCompiler/TextTable.h"

namespace vm::compiler {
namespace {

TEST(TextTableTest, EachDistinctTextHasOneIndexAndStaysWhereItIs) {
  CTextTable table;
  std::vector<std::string> texts = {"", "a", std::string(70'000, 'x'), std::string(70'000, 'x') + "y", "b"};
  for (int i = 0; i < 50'000; ++i) texts.push_back("Subroutine 'Work" + std::to_string(i) + "' declared but not used");
  std::vector<uint32_t> indices;
  std::vector<std::string_view> first;
  for (const std::string& text : texts) {
    indices.push_back(table.Add(text));
    first.push_back(table.At(indices.back()));
  }
  ASSERT_EQ(table.Count(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(indices[i], i);
    EXPECT_EQ(table.At(indices[i]), texts[i]) << i;
    // Entered again, from another copy: the same index, the text where it was first put.
    EXPECT_EQ(table.Add(std::string(texts[i])), indices[i]) << i;
    EXPECT_EQ(table.At(indices[i]).data(), first[i].data()) << i;
  }
  EXPECT_EQ(table.Count(), texts.size());
  table.Clear();
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(table.Add("again"), 0u);
  EXPECT_EQ(table.At(0), "again");
}

}  // namespace
}  // namespace vm::compiler
