// The fixed pool of 512 motion nodes and the node lists.
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "CtlInternal.h"
#include "VELDMARK/core/NcBlock.h"

namespace veld {

namespace {

// Only freeCount is atomic; the arrays and cursor are plain, so calls that take or give nodes must
// not overlap. A non-null inUse marks the pool as existing.
struct NodePool {
  std::unique_ptr<CtlMotionNode[]> nodes;
  std::unique_ptr<int32_t[]> inUse;
  int cursor = 0;
  std::atomic<int> freeCount{0};
};

NodePool& Pool() {
  static NodePool pool;
  return pool;
}

// Gives -1 for a missing pool, a null node or an index outside the array, which ctl_node_pool_give
// treats as nothing to do.
int IndexOf(const NodePool& pool, const CtlMotionNode* node) {
  if (!pool.nodes || node == nullptr) return -1;
  const std::ptrdiff_t index = node - pool.nodes.get();
  if (index < 0 || index >= kCtlNodePoolSize) return -1;
  return static_cast<int>(index);
}

}  // namespace

// Builds everything in locals and hands it to the pool last, so a failure leaves the pool absent.
// A second call succeeds without touching the nodes.
bool ctl_node_pool_create(CtlCore* core) {
  NodePool& pool = Pool();
  if (pool.inUse) return true;
  std::unique_ptr<CtlMotionNode[]> nodes(new (std::nothrow) CtlMotionNode[kCtlNodePoolSize]());
  if (!nodes) return false;
  auto init = ctl_detail::Slot<kSlotNodeInit>(core);
  auto release = ctl_detail::Slot<kSlotNodeFree>(core);
  for (int i = 0; i < kCtlNodePoolSize; ++i) {
    // A driver answer of 0 is failure. If node 3 fails, nodes 0 to 2 are released and node 3
    // itself is not.
    if (init != nullptr && init(core, &nodes[i]) == 0) {
      // Give back what the nodes before it were given.
      for (int j = 0; j < i && release != nullptr; ++j) release(core, &nodes[j]);
      return false;
    }
  }
  std::unique_ptr<int32_t[]> inUse(new (std::nothrow) int32_t[kCtlNodePoolSize]());
  if (!inUse) {
    for (int j = 0; j < kCtlNodePoolSize && release != nullptr; ++j) release(core, &nodes[j]);
    return false;
  }
  pool.nodes = std::move(nodes);
  pool.inUse = std::move(inUse);
  pool.cursor = 0;
  pool.freeCount.store(kCtlNodePoolSize, std::memory_order_release);
  return true;
}

// Frees the blocks of nodes still in use but runs no kPhaseRelease handlers, so lists and the
// active node should be released first; their pointers dangle afterwards.
void ctl_node_pool_destroy(CtlCore* core) {
  NodePool& pool = Pool();
  if (!pool.inUse) return;
  auto release = ctl_detail::Slot<kSlotNodeFree>(core);
  for (int i = 0; i < kCtlNodePoolSize; ++i) {
    CtlMotionNode& node = pool.nodes[i];
    if (pool.inUse[i] && node.block != nullptr) {
      nc_block_free(node.block);
      node.block = nullptr;
    }
    // The driver releases all nodes, in use or not, because creation initialised them all.
    if (release != nullptr) release(core, &node);
  }
  pool.inUse.reset();
  pool.nodes.reset();
  pool.cursor = 0;
  pool.freeCount.store(0, std::memory_order_release);
}

bool ctl_node_pool_exists() { return static_cast<bool>(Pool().inUse); }

int ctl_node_free_count() { return Pool().freeCount.load(std::memory_order_acquire); }

// Searches round from cursor, testing each slot once, and returns null when all are taken. The
// node keeps old field values apart from its block and links, so the caller must reset the rest.
CtlMotionNode* ctl_node_pool_take() {
  NodePool& pool = Pool();
  if (!pool.inUse) return nullptr;
  int index = pool.cursor;
  do {
    if (!pool.inUse[index]) {
      pool.inUse[index] = 1;
      pool.freeCount.fetch_sub(1, std::memory_order_acq_rel);
      // The modulo wraps the search: after slot 511 of 512 is taken, the cursor becomes 0.
      pool.cursor = (index + 1) % kCtlNodePoolSize;
      return &pool.nodes[index];
    }
    index = (index + 1) % kCtlNodePoolSize;
  } while (index != pool.cursor);
  return nullptr;
}

// Frees the node's block too, so a caller keeping the block must detach it first. Giving back a
// slot already free does nothing.
void ctl_node_pool_give(CtlMotionNode* node) {
  NodePool& pool = Pool();
  const int index = IndexOf(pool, node);
  if (index < 0 || !pool.inUse[index]) return;
  nc_block_free(node->block);
  node->block = nullptr;
  node->next = node->prev = nullptr;
  pool.freeCount.fetch_add(1, std::memory_order_acq_rel);
  // The freed slot is the next one tried: giving back slot 3 makes the next take return slot 3.
  pool.cursor = index;
  pool.inUse[index] = 0;
}

// The links live in the node itself, so it must not be in another list when pushed.
void ctl_node_list_push_back(CtlNodeList* list, CtlMotionNode* node) {
  node->next = nullptr;
  node->prev = list->tail;
  if (list->tail != nullptr) {
    list->tail->next = node;
  } else {
    list->head = node;
  }
  list->tail = node;
  ++list->count;
}

void ctl_node_list_push_front(CtlNodeList* list, CtlMotionNode* node) {
  node->prev = nullptr;
  node->next = list->head;
  if (list->head != nullptr) {
    list->head->prev = node;
  } else {
    list->tail = node;
  }
  list->head = node;
  ++list->count;
}

CtlMotionNode* ctl_node_list_pop_front(CtlNodeList* list) {
  CtlMotionNode* node = list->head;
  if (node == nullptr) return nullptr;
  list->head = node->next;
  if (list->head != nullptr) {
    list->head->prev = nullptr;
  } else {
    // Without this, the next push_back would link through the node just removed.
    list->tail = nullptr;
  }
  --list->count;
  node->next = node->prev = nullptr;
  return node;
}

// Only forgets the nodes; they stay marked in use in the pool.
void ctl_node_list_clear(CtlNodeList* list) {
  list->head = list->tail = nullptr;
  list->count = 0;
}

void ctl_node_list_release_all(CtlCore* core, CtlNodeList* list) {
  while (CtlMotionNode* node = ctl_node_list_pop_front(list)) ctl_node_release(core, node);
  ctl_node_list_clear(list);
}

CtlMotionNode* ctl_node_new(CtlCore* core, CtlMotionNode* previous) {
  CtlMotionNode* node = ctl_node_pool_take();
  if (node == nullptr) return nullptr;
  node->flags = 0;
  node->handler = nullptr;
  node->status = 0;
  node->next = node->prev = nullptr;
  std::memset(node->scratch, 0, sizeof(node->scratch));
  if (auto prepare = ctl_detail::Slot<kSlotPrepareNode>(core)) prepare(core, previous, node);
  return node;
}

// The handler runs first because the pool then frees the block it may still need.
void ctl_node_release(CtlCore* core, CtlMotionNode* node) {
  if (node == nullptr) return;
  if (node->handler != nullptr) node->handler(core, node, kPhaseRelease);
  ctl_node_pool_give(node);
}

void ctl_release_all_nodes(CtlCore* core) {
  ctl_node_list_release_all(core, &core->readyList);
  ctl_node_list_release_all(core, &core->sentList);
  // Saved before ctl_set_active_node overwrites the field; other threads stop seeing its block
  // before the node is released.
  CtlMotionNode* active = core->activeNode;
  ctl_set_active_node(core, nullptr);
  ctl_node_release(core, active);
  // These nodes skipped the decrements made when a polled node retires, so the counts are zeroed
  // directly.
  core->motionNodesOut.store(0, std::memory_order_release);
  core->nodesOut.store(0, std::memory_order_release);
  // Otherwise the next ctl_node_new would pass the driver a recycled node as its predecessor.
  core->lastPrepared = nullptr;
}

void ctl_node_lists_reset(CtlCore* core) { ctl_release_all_nodes(core); }

CtlTypeHandler ctl_get_type_handler(CtlCore* core, int type) {
  if (core == nullptr || !core->handlers || type < 0 || type >= kNcBlockTypeCount) return nullptr;
  return (*core->handlers)[static_cast<size_t>(type)];
}

bool ctl_set_type_handler(CtlCore* core, int type, CtlTypeHandler handler) {
  if (core == nullptr || !core->handlers || type < 0 || type >= kNcBlockTypeCount) return false;
  (*core->handlers)[static_cast<size_t>(type)] = handler;
  return true;
}

bool ctl_set_expand_handler(CtlCore* core, int type, NcExpandHandler handler) {
  if (core == nullptr || !core->expanders || type < 0 || type >= kNcBlockTypeCount) return false;
  (*core->expanders)[static_cast<size_t>(type)] = handler;
  return true;
}

// The phase decides what item points to: a block itself in kPhaseInterpret, a motion node
// otherwise. With no item, block or handler it answers 1, since 0 would mean "not yet" to the send
// and poll steps.
int ctl_call_type_handler(void* owner, void* item, int phase) {
  if (item == nullptr) return 1;
  NcBlock* block = phase == kPhaseInterpret ? static_cast<NcBlock*>(item)
                                            : static_cast<CtlMotionNode*>(item)->block;
  if (block == nullptr) return 1;
  CtlTypeHandler fn = ctl_services().interpreter->DefaultHandler(block->type);
  return fn != nullptr ? fn(owner, item, phase) : 1;
}

}  // namespace veld
