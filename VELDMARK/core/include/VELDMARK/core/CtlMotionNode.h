#pragma once
// Motion nodes: the carriers that move each finished NC block from the interpreter to the
// controller and back. A node passes the ready list (prepared), the sent list (at the controller)
// and the single active slot (started, polled, ended), then returns to the fixed pool of 512.
//
// The pool has no lock of its own: nodes are taken and released by the run thread, and by other
// threads only while the run thread does not step. Its free count is atomic so that any thread
// may read it.

#include <cstdint>

namespace veld {

struct CtlCore;
struct NcBlock;
struct NcInterpreter;

inline constexpr int kCtlNodePoolSize = 512;
// The prepare step keeps this many nodes free for feedhold, pauses and direct moves.
inline constexpr int kCtlNodeReserve = 8;

// Node flags.
inline constexpr uint32_t kNodeMotion = 0x1;       // counted in motion nodes out
inline constexpr uint32_t kNodePauseBefore = 0x4;  // drain the controller before sending
inline constexpr uint32_t kNodeDrainAfter = 0x20;  // drain after sending

// Phases of an execution handler.
enum CtlPhase : int {
  kPhaseStart = 1,      // the node becomes active: non-zero = started
  kPhasePoll = 2,       // non-zero = done
  kPhaseEnd = 3,        // the active node has ended
  kPhasePrepare = 4,    // look-ahead, before the node is queued
  kPhaseSend = 5,       // non-zero = sent; 0 = try again at the next step
  kPhaseInterpret = 6,  // interpretation time: (interpreter, block)
  kPhaseFreed = 7,      // a callback block is freed without a run: (null core, block)
  kPhaseRelease = 8,    // the node is released
};

// An execution handler of a block type. In phases 1-5 and 8 it is called with the core and the
// node; in phase 6 the interpreter takes the core's place and the block the node's.
using CtlTypeHandler = int (*)(void* owner, void* item, int phase);

struct CtlMotionNode {
  CtlMotionNode* next;
  CtlMotionNode* prev;
  NcBlock* block;  // freed with the node
  uint32_t flags;
  CtlTypeHandler handler;  // of the block's type, or null
  uint8_t status;  // 0, or the status code that ends the run when the node becomes active
  uint8_t scratch[12];  // private to the type handler
  void* driverData;     // private to the driver (slot 29 sets it up)
};

struct CtlNodeList {
  CtlMotionNode* head;
  CtlMotionNode* tail;
  int32_t count;
};

// ---- Pool (one per process) ----------------------------------------------------------------
// Allocates the nodes and hands each to driver slot 29 of the core's table; when one is refused
// the creation fails and nothing is kept. Creating an existing pool does nothing (true).
bool ctl_node_pool_create(CtlCore* core);
// Hands every node to driver slot 30 and frees the pool.
void ctl_node_pool_destroy(CtlCore* core);
bool ctl_node_pool_exists();
int ctl_node_free_count();
// Takes the next free node (searching from the rotating start), or null.
CtlMotionNode* ctl_node_pool_take();
// Frees the node's block and returns the node to the pool; the next take finds it first.
void ctl_node_pool_give(CtlMotionNode* node);

// ---- Lists -------------------------------------------------------------------------------
void ctl_node_list_push_back(CtlNodeList* list, CtlMotionNode* node);
void ctl_node_list_push_front(CtlNodeList* list, CtlMotionNode* node);
CtlMotionNode* ctl_node_list_pop_front(CtlNodeList* list);
void ctl_node_list_clear(CtlNodeList* list);
// Releases every node of the list (each handler first gets phase 8) and empties it.
void ctl_node_list_release_all(CtlCore* core, CtlNodeList* list);

// ---- Nodes of the core ---------------------------------------------------------------------
// Takes a free node, clears its flags, handler and status, and hands it to driver slot 24.
CtlMotionNode* ctl_node_new(CtlCore* core, CtlMotionNode* previous);
// Phase 8 to the handler, then frees the block and returns the node (null is ignored).
void ctl_node_release(CtlCore* core, CtlMotionNode* node);
// Releases the nodes of the ready and sent lists and the active node; the counts and the last
// prepared node become zero.
void ctl_release_all_nodes(CtlCore* core);
void ctl_node_lists_reset(CtlCore* core);

// ---- Handler tables ------------------------------------------------------------------------
CtlTypeHandler ctl_get_type_handler(CtlCore* core, int type);
// Replace an entry of the core's copy; false for a null core, a core without a table or a type
// outside 0-76.
bool ctl_set_type_handler(CtlCore* core, int type, CtlTypeHandler handler);
// An expansion handler: the block to pass on (the same, a replacement, or none).
using NcExpandHandler = NcBlock* (*)(NcInterpreter* interp, NcBlock* block);
bool ctl_set_expand_handler(CtlCore* core, int type, NcExpandHandler handler);
// Calls the interpreter's default handler of the block's type (item is the block in phase 6,
// else the node); a type without a default handler counts as done (1).
int ctl_call_type_handler(void* owner, void* item, int phase);

// ---- The step ------------------------------------------------------------------------------
// One turn of the machinery; 0 when the run has ended, else non-zero.
int ctl_step(CtlCore* core);
int ctl_send_head(CtlCore* core);
bool ctl_activate_next(CtlCore* core);
bool ctl_poll_active(CtlCore* core);
bool ctl_can_send(CtlCore* core);
int ctl_prepare_next(CtlCore* core);
bool ctl_interp_done(CtlCore* core);
// Waits for the axes to stop, shows the text (when given) and enters the paused state. False
// without the pause capability or when a status code is set while waiting.
bool ctl_wait_and_pause(CtlCore* core, const char* text);
// The target of the last completed motion block (types 3, 4, 5, 6, 22); false otherwise.
bool ctl_last_move_target(CtlCore* core, double out[4]);

}  // namespace veld
