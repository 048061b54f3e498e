#pragma once

#include <cstdint>

namespace veld {

// Doubly linked list of pointers. The list owns its nodes, never the elements.
// No lock: one thread uses a list at a time.
struct PtrListNode {
  PtrListNode* prev;
  PtrListNode* next;
  void* element;
};

struct PtrList {
  PtrListNode* head;
  PtrListNode* tail;
  int32_t count;
};

// A new empty list on the heap, or none when memory is exhausted.
PtrList* PtrList_New();
// Removes all nodes and frees the list; null is accepted.
void PtrList_Delete(PtrList* list);

// Append / insert in front of node (append when node is none). Return the new node, or none
// when the node could not be allocated (the list is then unchanged).
PtrListNode* PtrList_AddTail(PtrList* list, void* element);
PtrListNode* PtrList_InsertBefore(PtrList* list, PtrListNode* node, void* element);

// Unlink and free the head / tail node; return its element (none when the list is empty).
void* PtrList_RemoveHead(PtrList* list);
void* PtrList_RemoveTail(PtrList* list);
// Unlink and free any node of the list; a null list or node is ignored.
void PtrList_RemoveNode(PtrList* list, PtrListNode* node);

// First node holding element, or none.
PtrListNode* PtrList_Find(const PtrList* list, const void* element);
// Removes the first node holding element; tells whether one was found.
bool PtrList_Remove(PtrList* list, const void* element);
// Calls fn(element) for every element from the head.
void PtrList_ForEach(const PtrList* list, void (*fn)(void* element));
// Frees all nodes and zeroes head, tail and count.
void PtrList_RemoveAll(PtrList* list);
// Element of the head node, or none.
void* PtrList_HeadElement(const PtrList* list);

// Diagnostics: lists and nodes alive in the process.
int32_t PtrList_LiveLists();
int32_t PtrList_LiveNodes();

}  // namespace veld
