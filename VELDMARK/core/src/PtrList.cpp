/*
 * Doubly linked list of untyped pointers, with free functions that take the list as their first
 * argument. Insertion goes through PtrList_InsertBefore and single removals through
 * PtrList_RemoveNode, which keep head, tail and count in step. The list owns its nodes but not the
 * elements they point to. Two process-wide atomic counters track live lists and nodes; they are
 * atomic, the lists themselves have no locking.
 */
#include "VELDMARK/core/PtrList.h"

#include <atomic>
#include <new>

namespace veld {

namespace ptrlist_detail {
std::atomic<int32_t> g_liveLists{0};
std::atomic<int32_t> g_liveNodes{0};

void FreeNode(PtrListNode* node) {
  delete node;
  g_liveNodes.fetch_sub(1, std::memory_order_relaxed);
}

PtrListNode* MakeNode(void* element) {
  // The nothrow form turns a failed allocation into null, which insertion passes on with the list
  // unchanged.
  auto* node = new (std::nothrow) PtrListNode{nullptr, nullptr, element};
  if (node != nullptr) g_liveNodes.fetch_add(1, std::memory_order_relaxed);
  return node;
}
}  // namespace ptrlist_detail

using namespace ptrlist_detail;

PtrList* PtrList_New() {
  auto* list = new (std::nothrow) PtrList{nullptr, nullptr, 0};
  if (list != nullptr) g_liveLists.fetch_add(1, std::memory_order_relaxed);
  return list;
}

void PtrList_Delete(PtrList* list) {
  if (list == nullptr) return;
  PtrList_RemoveAll(list);
  delete list;
  g_liveLists.fetch_sub(1, std::memory_order_relaxed);
}

PtrListNode* PtrList_AddTail(PtrList* list, void* element) {
  return PtrList_InsertBefore(list, nullptr, element);
}

PtrListNode* PtrList_InsertBefore(PtrList* list, PtrListNode* node, void* element) {
  if (list == nullptr) return nullptr;
  PtrListNode* n = MakeNode(element);
  if (n == nullptr) return nullptr;
  // A null node means append. On an empty list tail is null too, so the new node becomes both head
  // and tail.
  if (node == nullptr) {
    n->prev = list->tail;
    if (list->tail != nullptr) list->tail->next = n;
    else list->head = n;
    list->tail = n;
  } else {
    n->next = node;
    n->prev = node->prev;
    if (node->prev != nullptr) node->prev->next = n;
    else list->head = n;
    node->prev = n;
  }
  ++list->count;
  return n;
}

void PtrList_RemoveNode(PtrList* list, PtrListNode* node) {
  // The node must belong to this list, as membership is not checked. A missing neighbour means the
  // node was an end, so head or tail moves instead.
  if (list == nullptr || node == nullptr || list->count == 0) return;
  if (node->prev != nullptr) node->prev->next = node->next;
  else list->head = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
  else list->tail = node->prev;
  --list->count;
  FreeNode(node);
}

void* PtrList_RemoveHead(PtrList* list) {
  if (list == nullptr || list->count == 0) return nullptr;
  // Read the element first, because removal deletes the node that holds it.
  void* element = list->head->element;
  PtrList_RemoveNode(list, list->head);
  return element;
}

void* PtrList_RemoveTail(PtrList* list) {
  if (list == nullptr || list->count == 0) return nullptr;
  void* element = list->tail->element;
  PtrList_RemoveNode(list, list->tail);
  return element;
}

PtrListNode* PtrList_Find(const PtrList* list, const void* element) {
  if (list == nullptr) return nullptr;
  // Compares addresses, not contents, and returns the match nearest the head.
  for (PtrListNode* n = list->head; n != nullptr; n = n->next)
    if (n->element == element) return n;
  return nullptr;
}

bool PtrList_Remove(PtrList* list, const void* element) {
  // Removes one node per call, so an element added twice is still in the list once afterwards.
  PtrListNode* n = PtrList_Find(list, element);
  if (n == nullptr) return false;
  PtrList_RemoveNode(list, n);
  return true;
}

void PtrList_ForEach(const PtrList* list, void (*fn)(void* element)) {
  if (list == nullptr || fn == nullptr) return;
  for (PtrListNode* n = list->head; n != nullptr;) {
    PtrListNode* next = n->next;  // the function may remove the element's node
    fn(n->element);
    n = next;
  }
}

// Frees the nodes and leaves the list usable and empty. The elements are not freed.
void PtrList_RemoveAll(PtrList* list) {
  if (list == nullptr) return;
  for (PtrListNode* n = list->head; n != nullptr;) {
    PtrListNode* next = n->next;
    FreeNode(n);
    n = next;
  }
  list->head = nullptr;
  list->tail = nullptr;
  list->count = 0;
}

void* PtrList_HeadElement(const PtrList* list) {
  if (list == nullptr || list->head == nullptr) return nullptr;
  return list->head->element;
}

int32_t PtrList_LiveLists() { return g_liveLists.load(std::memory_order_relaxed); }
int32_t PtrList_LiveNodes() { return g_liveNodes.load(std::memory_order_relaxed); }

}  // namespace veld
