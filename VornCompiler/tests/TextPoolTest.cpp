#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VornCompiler/Declarations.h"
#include "VornCompiler/Expression.h"
#include "VornCompiler/TextPool.h"
#include "VornCompiler/Tokens.h"

namespace vm::compiler::testing {
namespace {

TEST(TextPool, LeavesOfOneTextShareItAndTheLastLeafFreesIt) {
  const size_t before = textpool::Count();
  std::vector<std::unique_ptr<CLeaf>> leaves;
  for (int i = 0; i < 1000; ++i) leaves.push_back(std::make_unique<CLeaf>(i % 2 ? "total" : "Total", tok::Identifier));
  // The texts differ in case only: two entries, never merged (the printer writes the case given).
  EXPECT_EQ(textpool::Count(), before + 2);
  EXPECT_EQ(&leaves[1]->Text(), &leaves[3]->Text());
  EXPECT_EQ(leaves[0]->Text(), "Total");
  EXPECT_EQ(leaves[1]->Text(), "total");

  // A clone outlives its original with the text intact; renaming one leaf leaves the others.
  std::unique_ptr<CExpression> copy = leaves[1]->Clone();
  leaves[3]->SetText("counter");
  leaves.clear();
  EXPECT_EQ(static_cast<CLeaf&>(*copy).Text(), "total");
  EXPECT_EQ(textpool::Count(), before + 1);
  copy.reset();
  EXPECT_EQ(textpool::Count(), before);
}

TEST(TextPool, EmptyAndRenamedTexts) {
  const size_t before = textpool::Count();
  CLeaf empty("", tok::Identifier);
  EXPECT_EQ(empty.Text(), "");
  EXPECT_EQ(textpool::Count(), before);
  std::unique_ptr<CExpression> emptyCopy = empty.Clone();
  EXPECT_EQ(static_cast<CLeaf&>(*emptyCopy).Text(), "");

  // A rename to the text the leaf already has, to another and back to empty: nothing kept over.
  CLeaf leaf("a string long enough to live beside the leaf, not in it", tok::StringLiteral);
  leaf.SetText(leaf.Text());
  EXPECT_EQ(leaf.Text(), "a string long enough to live beside the leaf, not in it");
  EXPECT_EQ(textpool::Count(), before + 1);
  leaf.SetText("Sqrt");
  EXPECT_EQ(leaf.Text(), "Sqrt");
  EXPECT_EQ(textpool::Count(), before + 1);
  leaf.SetText("");
  EXPECT_EQ(leaf.Text(), "");
  EXPECT_EQ(textpool::Count(), before);
}

TEST(TextPool, SymbolNamesShareThePoolWithLeavesAndACopyKeepsItsName) {
  const size_t before = textpool::Count();
  {
    auto variable = std::make_unique<CVariable>(nullptr, 1, "poolTestIndex");
    CLeaf use("poolTestIndex", tok::Identifier);
    EXPECT_EQ(&variable->Name(), &use.Text());
    EXPECT_EQ(textpool::Count(), before + 1);

    auto command = std::make_unique<CVmlApi>(nullptr, 0, "poolTestMove");
    CVmlApi copy(*command);
    command.reset();
    variable.reset();
    EXPECT_EQ(copy.Name(), "poolTestMove");
    EXPECT_EQ(copy.Hash(), NameHash("poolTestMove"));
    EXPECT_EQ(use.Text(), "poolTestIndex");
    EXPECT_EQ(textpool::Count(), before + 2);

    CVariable unnamed(nullptr, 1);
    EXPECT_EQ(unnamed.Name(), "");
    EXPECT_EQ(unnamed.SetName("Renamed"), NameHash("renamed"));
    EXPECT_EQ(unnamed.Name(), "Renamed");
    EXPECT_EQ(textpool::Count(), before + 3);
  }
  EXPECT_EQ(textpool::Count(), before);
}

// Many texts make the pool grow several times; giving back every third one, scattered over the
// table, leaves every other text where it was and findable, and a text given back can come again.
TEST(TextPool, ManyTextsGrowThePoolAndGoingOnesLeaveTheOthersFindable) {
  const size_t before = textpool::Count();
  constexpr int kTexts = 20000;
  std::vector<CPooledText*> taken;
  for (int i = 0; i < kTexts; ++i) taken.push_back(textpool::Take("poolGrowth" + std::to_string(i)));
  EXPECT_EQ(textpool::Count(), before + kTexts);
  for (int i = 0; i < kTexts; i += 3) textpool::Give(taken[static_cast<size_t>(i)]);
  for (int i = 0; i < kTexts; ++i) {
    if (i % 3 == 0) continue;
    CPooledText* again = textpool::Take("poolGrowth" + std::to_string(i));
    EXPECT_EQ(again, taken[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(again->text, "poolGrowth" + std::to_string(i));
    textpool::Give(again);
  }
  EXPECT_EQ(textpool::Count(), before + kTexts - (kTexts + 2) / 3);
  for (int i = 0; i < kTexts; i += 3) {
    CPooledText* back = textpool::Take("poolGrowth" + std::to_string(i));
    EXPECT_EQ(back->text, "poolGrowth" + std::to_string(i));
    EXPECT_EQ(back->uses, 1u);
    taken[static_cast<size_t>(i)] = back;
  }
  EXPECT_EQ(textpool::Count(), before + kTexts);
  for (CPooledText* text : taken) textpool::Give(text);
  EXPECT_EQ(textpool::Count(), before);
}

// Compilers on several threads share the pool: every use taken is counted, so a text goes only
// with its last use, whichever thread gives it.
TEST(TextPool, ThreadsTakingAndGivingTheSameTextsCountEveryUse) {
  const size_t before = textpool::Count();
  CPooledText* held = textpool::Take("sharedText0");
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&wrong, t] {
      std::vector<CPooledText*> mine;
      for (int round = 0; round < kRounds; ++round) {
        // A text taken by its name, then a further use of it shared (as a copied leaf does).
        const std::string name = "sharedText" + std::to_string(round / 2 % 16);
        mine.push_back(round % 2 == 0 ? textpool::Take(name) : textpool::Share(mine.back()));
        if (mine.back()->text != name) ++wrong[t];
        if (mine.size() == 8) {
          for (CPooledText* text : mine) textpool::Give(text);
          mine.clear();
        }
      }
      for (CPooledText* text : mine) textpool::Give(text);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  EXPECT_EQ(held->uses, 1u);
  EXPECT_EQ(held->text, "sharedText0");
  EXPECT_EQ(textpool::Count(), before + 1);
  textpool::Give(held);
  EXPECT_EQ(textpool::Count(), before);
}

}  // namespace
}  // namespace vm::compiler::testing
