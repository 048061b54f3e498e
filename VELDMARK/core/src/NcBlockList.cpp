/*
 * Keeps NC blocks in a doubly linked list whose links live in the blocks themselves, so adding or
 * removing one allocates nothing. A block can therefore be in only one list at a time. Head and
 * tail are both null exactly when the list is empty, and count follows each change. Blocks still
 * in a list are freed with it, while a removed block belongs to the caller.
 */
#include <new>

#include "VELDMARK/core/NcBlock.h"

namespace veld {

// Returns null when memory runs out instead of throwing.
NcBlockList* nc_block_list_new() { return new (std::nothrow) NcBlockList{nullptr, nullptr, 0}; }

void nc_block_list_delete(NcBlockList* list) {
  if (list == nullptr) return;
  nc_block_list_free_all(list);
  delete list;
}

NcBlock* nc_block_list_head(const NcBlockList* list) { return list != nullptr ? list->head : nullptr; }
NcBlock* nc_block_list_tail(const NcBlockList* list) { return list != nullptr ? list->tail : nullptr; }

// Overwrites both links, so the block must not be in a list already.
void nc_block_list_push_back(NcBlockList* list, NcBlock* b) {
  if (list == nullptr || b == nullptr) return;
  b->next = nullptr;
  b->prev = list->tail;
  if (list->tail != nullptr) list->tail->next = b;
  else list->head = b;
  list->tail = b;
  ++list->count;
}

void nc_block_list_push_front(NcBlockList* list, NcBlock* b) {
  if (list == nullptr || b == nullptr) return;
  b->prev = nullptr;
  b->next = list->head;
  if (list->head != nullptr) list->head->prev = b;
  else list->tail = b;
  list->head = b;
  ++list->count;
}

// Moves all blocks in constant time. The other list ends up empty but still has to be deleted by
// its owner.
void nc_block_list_splice(NcBlockList* list, NcBlockList* other) {
  if (list == nullptr || other == nullptr || list == other || other->head == nullptr) return;
  other->head->prev = list->tail;
  if (list->tail != nullptr) list->tail->next = other->head;
  else list->head = other->head;
  list->tail = other->tail;
  list->count += other->count;
  *other = NcBlockList{nullptr, nullptr, 0};
}

bool nc_block_list_contains(const NcBlockList* list, const NcBlock* b) {
  if (list == nullptr || b == nullptr) return false;
  for (const NcBlock* x = list->head; x != nullptr; x = x->next)
    if (x == b) return true;
  return false;
}

NcBlock* nc_block_list_remove(NcBlockList* list, NcBlock* b) {
  // The search stops a block of another list from being unlinked here, which would spoil both
  // lists; it makes removal linear in the list's length.
  if (!nc_block_list_contains(list, b)) return nullptr;
  if (b->prev != nullptr) b->prev->next = b->next;
  else list->head = b->next;
  if (b->next != nullptr) b->next->prev = b->prev;
  else list->tail = b->prev;
  b->next = nullptr;
  b->prev = nullptr;
  --list->count;
  return b;
}

// Needs no search, so emptying a list this way takes linear time.
NcBlock* nc_block_list_pop_front(NcBlockList* list) {
  if (list == nullptr || list->head == nullptr) return nullptr;
  NcBlock* b = list->head;
  list->head = b->next;
  if (list->head != nullptr) list->head->prev = nullptr;
  else list->tail = nullptr;
  b->next = nullptr;
  b->prev = nullptr;
  --list->count;
  return b;
}

// Each block is unlinked before it is freed, so no link is read from freed memory. The list stays
// usable.
void nc_block_list_free_all(NcBlockList* list) {
  if (list == nullptr) return;
  while (NcBlock* b = nc_block_list_pop_front(list)) nc_block_free(b);
}

void nc_block_list_insert_before(NcBlockList* list, NcBlock* before, NcBlock* b) {
  if (list == nullptr || b == nullptr) return;
  // A null or unknown position appends the block instead, so it still joins the list.
  if (before == nullptr || !nc_block_list_contains(list, before)) {
    nc_block_list_push_back(list, b);
    return;
  }
  b->next = before;
  b->prev = before->prev;
  if (before->prev != nullptr) before->prev->next = b;
  else list->head = b;
  before->prev = b;
  ++list->count;
}

}  // namespace veld
