/*
 * Tests a doubly linked list of untyped element pointers through its insert, find, remove and
 * visit functions. The elements are ints owned by the tests; the list owns only its nodes, and
 * live counters for nodes and lists show whether these are given back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "VELDMARK/core/PtrList.h"

namespace veld {
namespace {

// Collects the values from the head, rebuilds the same order from the tail, and compares both with
// each other and with the stored count. A link mended in one direction only fails here.
std::vector<int> Elements(const PtrList* list) {
  std::vector<int> out;
  for (PtrListNode* n = list->head; n != nullptr; n = n->next) out.push_back(*static_cast<int*>(n->element));
  // Walk back as well: the back links must match.
  std::vector<int> back;
  for (PtrListNode* n = list->tail; n != nullptr; n = n->prev) back.insert(back.begin(), *static_cast<int*>(n->element));
  EXPECT_EQ(out, back);
  EXPECT_EQ(static_cast<int>(out.size()), list->count);
  return out;
}

TEST(PtrList, LinksInsertsAndRemoves) {
  // The counters cover the whole process, so later checks compare against these starting values
  // and not against zero.
  const int nodesBefore = PtrList_LiveNodes();
  const int listsBefore = PtrList_LiveLists();
  int v[5] = {0, 1, 2, 3, 4};
  PtrList* list = PtrList_New();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(PtrList_HeadElement(list), nullptr);
  EXPECT_EQ(PtrList_RemoveHead(list), nullptr);

  PtrList_AddTail(list, &v[1]);
  PtrListNode* three = PtrList_AddTail(list, &v[3]);
  PtrList_InsertBefore(list, three, &v[2]);
  PtrList_InsertBefore(list, list->head, &v[0]);
  PtrList_InsertBefore(list, nullptr, &v[4]);  // no node: appended
  EXPECT_EQ(Elements(list), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(PtrList_LiveNodes(), nodesBefore + 5);
  EXPECT_EQ(PtrList_LiveLists(), listsBefore + 1);

  EXPECT_EQ(PtrList_Find(list, &v[3]), three);
  EXPECT_TRUE(PtrList_Remove(list, &v[2]));
  // Elements are matched by pointer; once unlinked, the same pointer is no longer found.
  EXPECT_FALSE(PtrList_Remove(list, &v[2]));
  EXPECT_EQ(PtrList_RemoveHead(list), &v[0]);
  EXPECT_EQ(PtrList_RemoveTail(list), &v[4]);
  EXPECT_EQ(Elements(list), (std::vector<int>{1, 3}));
  PtrList_RemoveNode(list, list->tail);
  // A null node or a null list changes nothing, as the next check confirms.
  PtrList_RemoveNode(list, nullptr);
  PtrList_RemoveNode(nullptr, list->head);
  EXPECT_EQ(Elements(list), (std::vector<int>{1}));
  EXPECT_EQ(PtrList_HeadElement(list), &v[1]);

  // Emptying frees the nodes but keeps the list, which still has to be deleted.
  PtrList_RemoveAll(list);
  EXPECT_EQ(list->head, nullptr);
  EXPECT_EQ(list->tail, nullptr);
  EXPECT_EQ(list->count, 0);
  PtrList_Delete(list);
  PtrList_Delete(nullptr);
  EXPECT_EQ(PtrList_LiveNodes(), nodesBefore);
  EXPECT_EQ(PtrList_LiveLists(), listsBefore);
}

// The visitor receives nothing but the element, so the sum has to live outside it; reset it before
// each walk.
int g_visitSum = 0;
void AddToSum(void* element) { g_visitSum += *static_cast<int*>(element); }

TEST(PtrList, ForEachVisitsFromTheHead) {
  int v[3] = {1, 20, 300};
  PtrList* list = PtrList_New();
  for (int& x : v) PtrList_AddTail(list, &x);
  g_visitSum = 0;
  PtrList_ForEach(list, AddToSum);
  EXPECT_EQ(g_visitSum, 321);
  PtrList_Delete(list);  // deleting a non-empty list frees its nodes (the leak check sees it)
}

}  // namespace
}  // namespace veld
