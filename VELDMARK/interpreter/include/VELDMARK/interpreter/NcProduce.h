#pragma once
// The produce loop: each call reads and parses one line or moves one block one stage further
// along produced -> (pending) -> compensated -> expanded -> ready, so the core can keep its
// queue filled while the interpreter runs ahead.

#include "VELDMARK/core/NcBlock.h"

namespace veld {

struct NcInterpreter;
struct CtlMotionNode;

// Status answered when the block pool (or other memory) runs out.
inline constexpr int kNcProduceNoMemory = 8;
// Codes of the stop a stage hands on when it finds no block where it expects one.
inline constexpr int kNcStageEmptyProduced = 3;
inline constexpr int kNcStageEmptyExpanded = 4;
inline constexpr int kNcStageEmptyReady = 5;
inline constexpr int kNcStageEmptyCompensated = 7;
// Most blocks one requeue works through (a phase that keeps emitting ahead of itself ends here).
inline constexpr int kNcRequeueRounds = 256;

// Creates the error list and the five block lists. False when memory runs out.
bool nc_interp_lists_create(NcInterpreter* interp);
// Frees every block and error record, and the lists themselves.
void nc_interp_lists_free(NcInterpreter* interp);
// Prepares a run: clears cutter compensation, the modal state and the sub-program state, frees
// the blocks of every list and the error records, clears the flags (mid-program start when
// startLine is above 0).
void nc_interp_reset(NcInterpreter* interp, int startLine = 0);
// The run start: nc_interp_reset with the core's start line, then the run settings copied from
// the core into the context and modal state. 0, or the error of the copy.
int nc_interp_run_reset(NcInterpreter* interp);
// Replaces the types dropped while starting in mid-program (a list ending with -1).
void nc_interp_set_skip_types(NcInterpreter* interp, const int* types);
// Puts up to four lines (null ones skipped) ahead of everything still to be read, in the order
// a, b, c, d. False when memory runs out.
bool nc_interp_inject_lines(NcInterpreter* interp, const char* a, const char* b, const char* c,
                            const char* d);
// One pipeline step: 0, or 8 when the block pool is exhausted. While fewer than ten pool slots
// are free it holds back: 16 calls in a row do nothing; the 17th waits on while the core holds
// blocks it will give back, and otherwise moves the interpreter's own blocks on, or makes cutter
// compensation, which may be holding them, let go. When nothing is left that could give a block
// back the pool is exhausted. On 8 the input ends and the core's run stops with error 1024 "Out
// of Memory Error" at the line being read (unless it has a status code already).
int nc_interp_produce(NcInterpreter* interp);
// 1 when a block is ready for the core.
int nc_interp_ready(NcInterpreter* interp);
// The next ready block, taken off the ready list; when none is ready a stop-with-error block
// (code 5). Null only when the pool is exhausted.
NcBlock* nc_interp_take_block(NcInterpreter* interp);
// Fills node->block with the next ready block: 0, or 8 when no block could be made.
int nc_interp_next_block(NcInterpreter* interp, CtlMotionNode* node);
// Moves the machine from where the run started to where the program stands at the start line:
// a start marker, then (when it is away by more than 0.0001 on any axis) a pausing message and
// feed moves, raising Z before the other axes or lowering it after them. 0 or 8.
int nc_interp_start_move(NcInterpreter* interp);
// Expansion handler that frees the block and passes nothing on (spindle blocks while the
// spindle is disabled).
NcBlock* nc_expand_drop(NcInterpreter* interp, NcBlock* b);
// Puts b at the head of the produced list and works the list back to what it was: each head
// gets its interpretation-time phase (which may consume it or emit blocks before it), and a head
// that stays is taken off, expanded, and put in front of what the expanded list held (ahead of
// the generator that called). Of several blocks requeued one after another, the last runs first.
void nc_requeue_blocks(NcInterpreter* interp, NcBlock* b);
// Runs the interpretation-time phase on the head of the produced list until the head stays or
// is stop (null: until the head stays or the list is empty).
void nc_interp_interpret_head(NcInterpreter* interp, const NcBlock* stop);
// Inserts b next to the head of the produced list (the block being handled): in front of it
// when before is true, right behind it otherwise; at the tail when the list is empty.
void nc_emit_block(NcInterpreter* interp, NcBlock* b, bool before);
// Interpretation-time edits of the block being handled: taking it off the produced list and
// freeing it, or putting a stop-with-error block (type 45) that holds it in its place, so that
// the run stops exactly before it and it never runs. Without a block for the stop the core's
// run stops at once (status 10). Nothing happens to a block that is not on the produced list.
void nc_produced_drop(NcInterpreter* interp, NcBlock* b);
// nc_produced_drop for an output block (type 14 or 15) whose output the machine has not got: the
// operator is told so, as a warning, the first time the run's program switches that output.
void nc_produced_drop_missing_output(NcInterpreter* interp, NcBlock* b);
// nc_produced_drop for a skip move (type 21) on an input the machine has not got: the interpreter
// goes back to the move's start, where the machine stays, and the operator is told so, as a
// warning, the first time the run's program watches that input.
void nc_produced_drop_missing_skip(NcInterpreter* interp, NcBlock* b);
void nc_produced_replace_with_stop(NcInterpreter* interp, NcBlock* b, int code, const char* text);

}  // namespace veld
