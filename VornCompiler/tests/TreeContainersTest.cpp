/*
 * Checks the containers for what they refuse, the order they keep and how they grow. An index
 * outside a container, or a pop from an empty stack, throws an internal CDiagnostic; a helper
 * turns that into its text, so refused and accepted calls can be compared in the same way. The
 * small arrays have two places inside, so a few items are enough to make them spill over and move
 * back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "VornCompiler/Containers.h"

namespace vm::compiler::testing {
namespace {

// The text of the internal error the call throws, or "" when it throws nothing.
std::string InternalErrorOf(const std::function<void()>& call) {
  // Only a CDiagnostic is caught; any other exception passes through and fails the test. Code and
  // severity are checked here, so the callers compare the text alone.
  try {
    call();
  } catch (const CDiagnostic& d) {
    EXPECT_EQ(d.Code(), kDiagInternal);
    EXPECT_TRUE(d.IsError());
    return d.Text();
  }
  return "";
}

TEST(TreeContainers, IndexOutsideAContainerThrowsTheInternalErrorWithItsText) {
  CGrowArray<int> array;
  array.Add(1);
  int value = 0;
  CPtrList<int> list;
  list.Add(&value);
  CStack<int> stack;
  stack.Push(10);
  stack.Push(20);
  CSmallArray<int, 2> small;
  small.Add(1);
  // The calls hold the containers by reference and run one after another on the same ones, so a
  // refused call that changed something would upset the cases after it.
  const struct {
    const char* what;
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {"array[1]", [&] { array[1]; }, "Stack index out of range"},
      {"array[-1]", [&] { array[-1]; }, "Stack index out of range"},
      {"array remove 1", [&] { array.RemoveAt(1); }, "Stack index out of range"},
      {"array insert 2", [&] { array.InsertAt(2, 0); }, "Stack index out of range"},
      {"list[1]", [&] { list[1]; }, "CPtrList index out of range"},
      {"list[-5]", [&] { list[-5]; }, "CPtrList index out of range"},
      {"stack get 2", [&] { stack.Get(2); }, "Stack index out of range"},
      {"stack get -1", [&] { stack.Get(-1); }, "Stack index out of range"},
      {"stack set -1", [&] { stack.Set(-1, 0); }, "Stack offset cannot be negative (Set)"},
      {"stack set 2", [&] { stack.Set(2, 0); }, "Stack offset too big (Set)"},
      {"small[1]", [&] { small[1]; }, "Stack index out of range"},
      {"small[-1]", [&] { small[-1]; }, "Stack index out of range"},
      {"small remove 1", [&] { small.RemoveAt(1); }, "Stack index out of range"},
      {"small[0]", [&] { small[0]; }, ""},
      {"array[0]", [&] { array[0]; }, ""},
      {"stack get 1", [&] { stack.Get(1); }, ""},
  };
  for (const auto& k : cases) EXPECT_EQ(InternalErrorOf(k.call), k.text) << k.what;
  // Nothing changed by the refused calls.
  EXPECT_EQ(array.Count(), 1);
  EXPECT_EQ(small.Count(), 1);
  // Offsets count from the top: 20 was pushed last and is at 0, 10 below it at 1.
  EXPECT_EQ(stack.Get(0), 20);
  EXPECT_EQ(stack.Get(1), 10);
}

TEST(TreeContainers, StackIsReachedFromTheTopAndRefusesToPopWhenEmpty) {
  CStack<int> stack;
  EXPECT_EQ(InternalErrorOf([&] { stack.Pop(); }), "Stack empty");
  EXPECT_EQ(InternalErrorOf([&] { stack.Top(); }), "Stack empty");
  for (int i = 1; i <= 3; ++i) stack.Push(i);
  stack.Set(2, 7);  // the bottom item
  EXPECT_EQ(stack.Pop(), 3);
  EXPECT_EQ(stack.Top(), 2);
  // The 7 was set at offset 2; with the 3 popped, the same item is now at offset 1.
  EXPECT_EQ(stack.Get(1), 7);
  EXPECT_EQ(stack.Pop(), 2);
  EXPECT_EQ(stack.Pop(), 7);
  EXPECT_TRUE(stack.Empty());
}

TEST(TreeContainers, ArrayGrowsByHalfPlusTwelve) {
  CGrowArray<int> array;
  EXPECT_EQ(array.Capacity(), 0);
  array.Add(0);
  EXPECT_EQ(array.Capacity(), 12);
  // The thirteenth item is the first that does not fit in 12 places, so it forces the second
  // growth.
  for (int i = 1; i < 13; ++i) array.Add(i);
  EXPECT_EQ(array.Capacity(), 30);  // 12 * 3 / 2 + 12
  // The insertion gives -1, 0, 1, 2, 3, 4, 5 and so on, 14 items. Index 5 then holds 4; removing
  // it moves 5 into its place and leaves 13.
  array.InsertAt(0, -1);
  array.RemoveAt(5);
  EXPECT_EQ(array.Count(), 13);
  EXPECT_EQ(array[0], -1);
  EXPECT_EQ(array[5], 5);
  EXPECT_EQ(array[12], 12);
}

TEST(TreeContainers, SmallArrayKeepsItsOrderAcrossThePlacesInsideAndBesideIt) {
  CSmallArray<std::string, 2> small;
  for (const char* item : {"a", "b", "c", "d", "e"}) small.Add(item);
  // Taken while "c", "d" and "e" are beside the array, so the copy must bring those along as well
  // as the two inside.
  const CSmallArray<std::string, 2> copy(small);
  // Leaves a, c, d, e, so index 3 in the next removal is "e".
  small.RemoveAt(1);  // from inside: the items beside move in
  small.RemoveAt(3);  // the last
  ASSERT_EQ(small.Count(), 3);
  EXPECT_EQ(small[0], "a");
  EXPECT_EQ(small[1], "c");
  EXPECT_EQ(small[2], "d");
  small.Add("f");
  EXPECT_EQ(small[3], "f");
  while (!small.Empty()) small.RemoveAt(0);
  small.Add("g");
  EXPECT_EQ(small[0], "g");
  // The copy is its own.
  ASSERT_EQ(copy.Count(), 5);
  // Both "b" and "e" were removed from the original after the copy was made.
  EXPECT_EQ(copy[1], "b");
  EXPECT_EQ(copy[4], "e");
}

TEST(TreeContainers, SmallArrayClearedStartsAgainInsideItself) {
  CSmallArray<std::string, 2> small;
  for (const char* item : {"a", "b", "c", "d"}) small.Add(item);
  small.Clear();
  EXPECT_TRUE(small.Empty());
  // The check goes by the number of items, not by the two places inside, so index 0 is refused
  // here.
  EXPECT_EQ(InternalErrorOf([&] { small[0]; }), "Stack index out of range");
  // Cleared with items beside it and added to again past the places inside: nothing of the old
  // items comes back.
  for (const char* item : {"x", "y", "z"}) small.Add(item);
  // "z" is the first item past the places inside; an old "c" left there would show at index 2.
  ASSERT_EQ(small.Count(), 3);
  EXPECT_EQ(small[0], "x");
  EXPECT_EQ(small[1], "y");
  EXPECT_EQ(small[2], "z");
  small.Clear();
  small.Add("w");
  ASSERT_EQ(small.Count(), 1);
  EXPECT_EQ(small[0], "w");
}

}  // namespace
}  // namespace vm::compiler::testing
