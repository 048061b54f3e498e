// The interpreter's produce loop and its block lists.

#include "VELDMARK/interpreter/NcProduce.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/CtlTextSource.h"
#include "VELDMARK/core/PtrList.h"
#include "VELDMARK/core/StringServices.h"
#include "VELDMARK/interpreter/NcBuild.h"
#include "VELDMARK/interpreter/NcCodeTable.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcCutterComp.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "VELDMARK/interpreter/NcFlow.h"
#include "VELDMARK/interpreter/NcHandlerTables.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcParse.h"
#include "VELDMARK/interpreter/NcSubPrograms.h"
#include "VELDMARK/interpreter/NcToolChange.h"

namespace veld {

namespace nc_produce_detail {

bool IsStop(const NcBlock* b) { return b->type == kNcError || b->type == kNcErrorList; }

// Appends a stop-with-error block; false when the pool is exhausted.
bool AppendError(NcBlockList* list, int code) {
  NcBlock* e = nc_block_new_error(nullptr, code, nc_error_text(code));
  if (e == nullptr) return false;
  nc_block_list_push_back(list, e);
  return true;
}

// Frees every block of the list; the error records stop blocks own go with them.
void FreeBlocks(NcBlockList* list) {
  if (list == nullptr) return;
  for (NcBlock* b = list->head; b != nullptr; b = b->next) {
    if (b->type == kNcErrorList && b->errorList.record != nullptr) {
      nc_error_free(b->errorList.record);
      b->errorList.record = nullptr;
    }
  }
  nc_block_list_free_all(list);
}

// A block goes on to the core when its type has an execution handler in force (every block,
// while the core has no table) and it is not of a type dropped while starting in mid-program.
bool Passes(NcInterpreter* interp, const NcBlock* b) {
  const int t = b->type;
  const CtlCore* core = interp->host.core;
  if (core != nullptr && core->handlers && nc_get_type_handler(interp, t) == nullptr) return false;
  if ((interp->flags & kNcInterpMidStart) == 0) return true;
  return t < 0 || t >= 80 || (interp->skipTypes[t / 8] & (1u << (t % 8))) == 0;
}

bool HeldByCore(const NcInterpreter* interp) {
  return interp->host.core != nullptr &&
         (interp->host.core->statusWord.load() & kStWaitAnswer) != 0;
}

constexpr int kGeneratorCallsPerStep = 64;

// A generator at the head of the expanded list: called until it emitted a block ahead of itself
// or has nothing more to emit (then it is removed and freed).
void RunGenerator(NcInterpreter* interp, NcBlock* gen) {
  if (HeldByCore(interp)) return;
  const int before = interp->expanded->count;
  for (int i = 0; i < kGeneratorCallsPerStep; ++i) {
    if (gen->object.step == -1 || gen->object.generator == nullptr) {
      nc_block_free(nc_block_list_remove(interp->expanded, gen));
      return;
    }
    gen->object.generator(interp, gen);
    if (interp->expanded->count > before) return;
  }
}

// Requeued blocks go in front of everything on the expanded list (ahead of the generator that
// emitted them): of several requeued in one call, the last one runs first.
bool RequeueToExpanded(NcInterpHost* host, NcBlock* b) {
  NcInterpreter* interp = nc_host_interp(host);
  if (interp->expanded == nullptr || interp->produced == nullptr) return false;
  nc_requeue_blocks(interp, b);
  return true;
}

// Expanded to ready: one block.
// Frees one block with what it owns.
void Drop(NcBlock* b) {
  NcBlockList dropped{};
  nc_block_list_push_back(&dropped, b);
  FreeBlocks(&dropped);
}

// A stage that finds no block where it expects one hands a stop on to the next list.
int EmptyStage(NcBlockList* next, int code) {
  return AppendError(next, code) ? 0 : kNcProduceNoMemory;
}

int ExpandedStage(NcInterpreter* interp) {
  NcBlock* head = nc_block_list_head(interp->expanded);
  if (head == nullptr) return EmptyStage(interp->ready, kNcStageEmptyExpanded);
  if (head->type == kNcObject) {
    RunGenerator(interp, head);
    return 0;
  }
  NcBlock* b = nc_block_list_pop_front(interp->expanded);
  if (!Passes(interp, b)) {
    Drop(b);
    return 0;
  }
  if (IsStop(b)) interp->flags |= kNcInterpReadyClosed;
  nc_block_list_push_back(interp->ready, b);
  return 0;
}

// Compensated to expanded: one block, through the expansion handler in force for its type
// (none: it passes unchanged).
int CompensatedStage(NcInterpreter* interp) {
  NcBlock* b = nc_block_list_pop_front(interp->compensated);
  if (b == nullptr) return EmptyStage(interp->expanded, kNcStageEmptyCompensated);
  if (IsStop(b)) interp->flags |= kNcInterpExpandClosed;
  if (NcExpandHandler expand = nc_get_expand_handler(interp, b->type)) {
    b = expand(interp, b);
    if (b == nullptr) return 0;
  }
  nc_block_list_push_back(interp->expanded, b);
  return 0;
}

// Produced to compensated (or pending while compensation looks ahead): one block. The look-ahead
// puts what it lets go on the compensated list and what it holds on the pending list; whatever
// it released from hold follows in order.
constexpr int kPhaseRounds = 64;

// The interpretation-time phase of the head block's execution handler (called with the
// interpreter and the block): it may consume the block, split it or emit blocks before it;
// repeated with the new head until the head stays, or the head is stop (a block that was there
// before and has had its phase).
void RunInterpretPhase(NcInterpreter* interp, const NcBlock* stop) {
  for (int i = 0; i < kPhaseRounds; ++i) {
    NcBlock* head = nc_block_list_head(interp->produced);
    if (head == nullptr || head == stop) return;
    CtlTypeHandler handler = nc_get_type_handler(interp, head->type);
    if (handler == nullptr) return;
    handler(interp, head, kNcPhaseInterpret);
    if (nc_block_list_head(interp->produced) == head) return;
  }
}

int ProducedStage(NcInterpreter* interp) {
  RunInterpretPhase(interp, nullptr);
  if (interp->produced->count == 0) return 0;  // consumed: the step ends
  NcBlock* b = nc_block_list_pop_front(interp->produced);
  if (b == nullptr) return EmptyStage(interp->compensated, kNcStageEmptyProduced);
  NcCompState* comp = nc_ctx_comp(interp->host.context);
  if (comp == nullptr) {
    nc_block_list_push_back(interp->compensated, b);
    return 0;
  }
  const bool ends = b->type == kNcEndOfProgram || IsStop(b);
  comp_expand_block(comp, b, interp->compensated, interp->pending);
  // Compensation off again: nothing is held any more. An end or stop block that finds no motion
  // left in the look-ahead would otherwise wait on the hold list for a motion that never comes
  // (the run neither ends nor stops): it and what it holds go on.
  const bool lookaheadEmpty = comp->pending == nullptr && comp->done.count == 0;
  if ((comp->mode == 0 || (ends && lookaheadEmpty)) && interp->pending->count > 0)
    nc_block_list_splice(interp->compensated, interp->pending);
  return 0;
}

constexpr int kPoolLowSlots = 9;
constexpr int kThrottleCalls = 16;

enum class Throttle { Run, Wait, Exhausted };

// Motion nodes the core still holds: executing them gives their blocks back to the pool.
bool CoreHoldsBlocks(const CtlCore* core) {
  return core != nullptr &&
         (core->sentList.count > 0 || core->readyList.count > 0 || core->activeNode != nullptr);
}

bool StagesHoldBlocks(const NcInterpreter* interp) {
  return interp->produced->count > 0 || interp->compensated->count > 0 ||
         interp->expanded->count > 0;
}

// The block-pool throttle: whether this call may work, must wait for the core to give blocks
// back, or finds the pool exhausted with nothing left that would give any back (the run cannot
// go on and must not wait for ever).
Throttle ThrottleState(NcInterpreter* interp) {
  NcContext* ctx = interp->host.context;
  if (nc_block_free_count() > kPoolLowSlots) {
    interp->throttle = 0;
    ctx->poolLow = 0;
    return Throttle::Run;
  }
  if (++interp->throttle <= kThrottleCalls) return Throttle::Wait;
  interp->throttle = 0;
  if (ctx->poolLow != 0) return Throttle::Run;
  if (CoreHoldsBlocks(interp->host.core) || interp->ready->count > 0) return Throttle::Wait;
  // The core is idle: only the interpreter can move its own blocks on towards it.
  if (StagesHoldBlocks(interp)) return Throttle::Run;
  // Compensation may be holding the pool: make it flush, once.
  auto* comp = static_cast<NcCompState*>(ctx->comp);
  const bool compActive = comp != nullptr && comp->mode != 0 && comp->mode != 4;
  if (!compActive) return Throttle::Exhausted;
  ctx->poolLow = 1;
  NcBlock* warning =
      nc_block_new_message(1, 1, "Cutter Comp Warning: Too many Non-Motion events.", 2);
  if (warning != nullptr) comp_save_warning(comp, warning);
  NcBlock* end = nc_block_alloc(kNcCompEnd);
  NcBlock* state = nc_block_new_comp_state(comp->mode);
  if (end != nullptr) nc_block_list_push_back(interp->produced, end);
  if (state != nullptr) nc_block_list_push_back(interp->produced, state);
  return Throttle::Run;
}

// The pool ran out where no stop block can be made any more: the run stops through the core,
// with the out-of-memory error at the line being read, and no further line is read.
void StopOutOfMemory(NcInterpreter* interp) {
  interp->flags |= kNcInterpInputEnded;
  CtlCore* core = interp->host.core;
  if (core == nullptr || ctl_status_code(core) != 0) return;
  NcErrorRecord* record = nc_error_new(kNcErrOutOfMemory, 0);
  if (record == nullptr) {
    ctl_set_status_code(core, kCtlUnknownError);
    return;
  }
  record->line = nc_ctx_sub_state(interp->host.context)->currentLine;
  nc_error_free(core->errorRecord);
  core->errorRecord = record;
  ctl_set_status_code(core, kCtlErrorRecord);
}

// Lines are read whole up to this size, so that one longer than the limit is seen as such.
constexpr int kReadBufferSize = 1024;

// A line the parser cannot take whole ends the input with a stop at it, at the column given, with
// the text given: nothing of it runs.
int StopUnreadableLine(NcInterpreter* interp, int index, int column, const char* text) {
  interp->flags |= kNcInterpInputEnded;
  NcErrorRecord* record = nc_error_new(kNcErrInvalidSyntax, column);
  if (record == nullptr) return kNcProduceNoMemory;
  record->line = index;
  std::snprintf(record->text, sizeof record->text, "%s", text);
  NcBlock* stop = nc_block_new_error_list(record, kNcErrInvalidSyntax, record->text);
  if (stop == nullptr) {
    nc_error_free(record);
    return kNcProduceNoMemory;
  }
  nc_block_list_push_back(interp->produced, stop);
  return 0;
}

// A line with words past the length limit.
int StopLongLine(NcInterpreter* interp, int index) {
  char text[96];
  std::snprintf(text, sizeof text, "Line %d is longer than %d characters", index + 1, kNcMaxLine);
  return StopUnreadableLine(interp, index, kNcMaxLine, text);
}

// A NUL byte inside a line: the words after it would be lost without a word.
int StopNulInLine(NcInterpreter* interp, int index, int column) {
  char text[96];
  std::snprintf(text, sizeof text, "Line %d holds a NUL character at column %d", index + 1,
                column + 1);
  return StopUnreadableLine(interp, index, column, text);
}

// Reads, parses and builds one line. 0 or 8.
int ReadLine(NcInterpreter* interp) {
  NcContext* ctx = interp->host.context;
  NcSubState* sub = nc_ctx_sub_state(ctx);
  char line[128];
  if (interp->injected != nullptr && !interp->injected->empty()) {
    // An injected line: parsed and built like a program line, at the current line.
    std::snprintf(line, sizeof line, "%s", interp->injected->back().c_str());
    interp->injected->pop_back();
    int err = nc_parse_line(interp->codes, interp->custom, interp->modal, line, interp->errors);
    if (err == 0) {
      nc_ctx_set_line_text(ctx, line);
      err = nc_build_line(ctx, interp->produced);
    }
    if (err != 0) {
      interp->flags |= kNcInterpInputEnded;
      if (!AppendError(interp->produced, err)) return kNcProduceNoMemory;
    }
    return 0;
  }
  const int index = nc_sub_next_line(interp);
  if (index >= nc_interp_line_count(interp)) {
    interp->flags |= kNcInterpInputEnded;
    NcBlock* end = nc_block_alloc(kNcEndOfProgram);
    if (end == nullptr) return kNcProduceNoMemory;
    nc_block_list_push_back(interp->produced, end);
    return 0;
  }
  sub->currentLine = index;
  char raw[kReadBufferSize];
  const int length = nc_interp_read_line(interp, index, raw, sizeof raw);
  if (length < 0) {
    nc_sub_set_next(interp, index);  // not available yet: read it again later
    return 0;
  }
  if (const void* nul = std::memchr(raw, '\0', static_cast<size_t>(length))) {
    return StopNulInLine(interp, index, static_cast<int>(static_cast<const char*>(nul) - raw));
  }
  const int kept = nc_line_fit(raw, length, nc_codes_comments(interp->codes));
  if (kept < 0) return StopLongLine(interp, index);
  std::memcpy(line, raw, static_cast<size_t>(kept));
  line[kept] = '\0';
  NcModalState* m = interp->modal;
  const bool skipping = m->current.skip != 0;
  NcBlock* marker = nullptr;
  if (!skipping) {
    marker = nc_block_new_line_marker(line, index, sub->repetition, sub->jump);
    if (marker == nullptr) return kNcProduceNoMemory;
    nc_block_list_push_back(interp->produced, marker);
    if (index > 0 && index == sub->runStartLine &&
        (ctx->startMove != 0 || (interp->flags & kNcInterpMidStart) != 0)) {
      const int rc = nc_interp_start_move(interp);
      nc_sub_set_next(interp, index);  // the start line itself is read at the next step
      return rc;
    }
  }
  int err = nc_parse_line(interp->codes, interp->custom, m, line, interp->errors);
  if (err == 0 && m->keyword != 0) err = nc_flow_step(interp);
  if (err != 0) {
    interp->flags |= kNcInterpInputEnded;
    NcBlock* stop = nullptr;
    if (interp->errors->count > 0) {
      for (PtrListNode* n = interp->errors->head; n != nullptr; n = n->next)
        static_cast<NcErrorRecord*>(n->element)->line = index;
      auto* first = static_cast<NcErrorRecord*>(PtrList_HeadElement(interp->errors));
      stop = nc_block_new_error_list(first, err, first->text);
      if (stop != nullptr) PtrList_RemoveHead(interp->errors);  // the block owns it now
    } else {
      stop = nc_block_new_error(nullptr, err, nc_error_text(err));
    }
    if (stop == nullptr) return kNcProduceNoMemory;
    nc_block_list_push_back(interp->produced, stop);
    return 0;
  }
  if (m->keyword != 0 || m->current.skip != 0 || skipping) return 0;
  if ((m->lineFlags & 1u) != 0) {
    // Block delete: the line leaves no trace.
    if (marker != nullptr) nc_block_free(nc_block_list_remove(interp->produced, marker));
    return 0;
  }
  nc_ctx_set_line_text(ctx, line);
  err = nc_build_line(ctx, interp->produced);
  if (err != 0) {
    interp->flags |= kNcInterpInputEnded;
    if (!AppendError(interp->produced, err)) return kNcProduceNoMemory;
  }
  return 0;
}

}  // namespace nc_produce_detail

bool nc_interp_lists_create(NcInterpreter* interp) {
  if (interp->errors == nullptr) interp->errors = PtrList_New();
  NcBlockList** lists[] = {&interp->produced, &interp->pending, &interp->compensated,
                           &interp->expanded, &interp->ready};
  if (interp->host.requeue == nullptr) interp->host.requeue = nc_produce_detail::RequeueToExpanded;
  bool ok = interp->errors != nullptr;
  for (NcBlockList** l : lists) {
    if (*l == nullptr) *l = nc_block_list_new();
    ok = ok && *l != nullptr;
  }
  return ok;
}

void nc_interp_lists_free(NcInterpreter* interp) {
  delete interp->injected;
  interp->injected = nullptr;
  if (interp->errors != nullptr) {
    nc_error_list_clear(interp->errors);
    PtrList_Delete(interp->errors);
    interp->errors = nullptr;
  }
  NcBlockList** lists[] = {&interp->produced, &interp->pending, &interp->compensated,
                           &interp->expanded, &interp->ready};
  for (NcBlockList** l : lists) {
    if (*l == nullptr) continue;
    nc_produce_detail::FreeBlocks(*l);
    nc_block_list_delete(*l);
    *l = nullptr;
  }
}

void nc_interp_reset(NcInterpreter* interp, int startLine) {
  NcContext* ctx = interp->host.context;
  if (NcCompState* comp = nc_ctx_comp(ctx)) comp_reset(comp);
  comp_set_lookahead(1);
  nc_modal_reset(interp->modal);
  nc_sub_reset(interp);
  if (interp->errors != nullptr) nc_error_list_clear(interp->errors);
  for (NcBlockList* l : {interp->produced, interp->pending, interp->compensated, interp->expanded,
                         interp->ready})
    nc_produce_detail::FreeBlocks(l);
  // The change a line began and could not finish (a bad tool word beside its M6) holds a block.
  if (ctx != nullptr) nc_toolchange_discard(ctx);
  interp->flags = startLine > 0 ? kNcInterpMidStart : 0;
  interp->throttle = 0;
  if (interp->injected != nullptr) interp->injected->clear();
  // The soft limits the motion check of this run holds moves against.
  const CtlCore* core = interp->host.core;
  for (int i = 0; i < 4; ++i) {
    const bool has = core != nullptr && core->axes && i < core->axisCount;
    interp->softLimits[i][0] = has ? core->axes[i].softLimNeg : 0.0;
    interp->softLimits[i][1] = has ? core->axes[i].softLimPos : 0.0;
  }
  nc_ctx_sub_state(ctx)->runStartLine = startLine;
  ctx->startMove = 0;
}

int nc_interp_run_reset(NcInterpreter* interp) {
  CtlCore* core = interp->host.core;
  // A run reads the program's own text from its first line; sub-program sources a stopped run
  // left open are closed.
  ctl_unwind_text_sources(core);
  nc_interp_reset(interp, core != nullptr ? core->startLine : 0);
  if (core == nullptr) return 0;
  // The copy clears the context including its compensation pointer: release that state first
  // (it is empty after the reset and made again on first use).
  nc_ctx_comp_free(interp->host.context);
  return nc_ctx_load_from_core(interp->host.context, core);
}

bool nc_interp_inject_lines(NcInterpreter* interp, const char* a, const char* b, const char* c,
                            const char* d) {
  if (interp->injected == nullptr) {
    interp->injected = new (std::nothrow) std::vector<std::string>();
    if (interp->injected == nullptr) return false;
  }
  // Read from the back: push d first so a comes out next.
  for (const char* text : {d, c, b, a})
    if (text != nullptr) interp->injected->push_back(text);
  return true;
}

void nc_interp_set_skip_types(NcInterpreter* interp, const int* types) {
  for (uint8_t& bits : interp->skipTypes) bits = 0;
  for (const int* t = types; t != nullptr && *t >= 0; ++t)
    if (*t < 80) interp->skipTypes[*t / 8] |= static_cast<uint8_t>(1u << (*t % 8));
}

namespace nc_produce_detail {

int ProduceStep(NcInterpreter* interp) {
  switch (ThrottleState(interp)) {
    case Throttle::Wait: return 0;
    case Throttle::Exhausted: return kNcProduceNoMemory;
    case Throttle::Run: break;
  }
  if ((interp->flags & kNcInterpReadyClosed) == 0 && interp->expanded->count > 0)
    return ExpandedStage(interp);
  if ((interp->flags & kNcInterpExpandClosed) == 0 && interp->compensated->count > 0)
    return CompensatedStage(interp);
  if (interp->produced->count > 0) return ProducedStage(interp);
  if ((interp->flags & kNcInterpInputEnded) != 0) return 0;
  // A block that must see the machine first (a chain, a source switch, a resynchronising pause)
  // holds the reading of further lines until it has executed.
  const CtlCore* core = interp->host.core;
  if (core != nullptr && (core->statusWord.load() & kStWaitAnswer) != 0) return 0;
  return ReadLine(interp);
}

}  // namespace nc_produce_detail

int nc_interp_produce(NcInterpreter* interp) {
  const int rc = nc_produce_detail::ProduceStep(interp);
  if (rc != 0) nc_produce_detail::StopOutOfMemory(interp);
  return rc;
}

int nc_interp_ready(NcInterpreter* interp) {
  while ((interp->flags & kNcInterpCoreSawEnd) == 0) {
    NcBlock* head = nc_block_list_head(interp->ready);
    if (head == nullptr) return 0;
    if (nc_produce_detail::Passes(interp, head)) return 1;
    nc_produce_detail::Drop(nc_block_list_pop_front(interp->ready));
  }
  return 0;
}

NcBlock* nc_interp_take_block(NcInterpreter* interp) {
  NcBlock* b = nc_block_list_pop_front(interp->ready);
  if (b != nullptr) return b;
  return nc_block_new_error(nullptr, kNcStageEmptyReady, nc_error_text(kNcStageEmptyReady));
}

int nc_interp_next_block(NcInterpreter* interp, CtlMotionNode* node) {
  NcBlock* b = nc_interp_take_block(interp);
  if (b == nullptr) return kNcProduceNoMemory;
  node->block = b;
  node->handler = nc_get_type_handler(interp, b->type);
  return 0;
}

NcBlock* nc_expand_drop(NcInterpreter* interp, NcBlock* b) {
  (void)interp;
  nc_produce_detail::Drop(b);
  return nullptr;
}

void nc_interp_interpret_head(NcInterpreter* interp, const NcBlock* stop) {
  nc_produce_detail::RunInterpretPhase(interp, stop);
}

void nc_requeue_blocks(NcInterpreter* interp, NcBlock* b) {
  NcBlockList* produced = interp->produced;
  NcBlockList* expanded = interp->expanded;
  // What stood at the head of each list before: the produced list is worked back to it, and
  // what comes out goes, in order, in front of the expanded list's old head.
  NcBlock* const producedHead = nc_block_list_head(produced);
  NcBlock* const expandedHead = nc_block_list_head(expanded);
  nc_block_list_push_front(produced, b);
  for (int guard = 0; guard < kNcRequeueRounds; ++guard) {
    NcBlock* head = nc_block_list_head(produced);
    if (head == nullptr || head == producedHead) return;
    if (CtlTypeHandler handler = nc_get_type_handler(interp, head->type)) {
      handler(interp, head, kNcPhaseInterpret);
      if (nc_block_list_head(produced) != head) continue;
    }
    NcBlock* out = nc_block_list_pop_front(produced);
    if (NcExpandHandler expand = nc_get_expand_handler(interp, out->type)) out = expand(interp, out);
    if (out == nullptr) continue;
    if (expandedHead != nullptr && nc_block_list_contains(expanded, expandedHead)) {
      nc_block_list_insert_before(expanded, expandedHead, out);
    } else {
      nc_block_list_push_back(expanded, out);
    }
  }
}

void nc_emit_block(NcInterpreter* interp, NcBlock* b, bool before) {
  NcBlock* head = nc_block_list_head(interp->produced);
  if (head == nullptr) {
    nc_block_list_push_back(interp->produced, b);
  } else if (before) {
    nc_block_list_insert_before(interp->produced, head, b);
  } else if (head->next != nullptr) {
    nc_block_list_insert_before(interp->produced, head->next, b);
  } else {
    nc_block_list_push_back(interp->produced, b);
  }
}

void nc_produced_drop(NcInterpreter* interp, NcBlock* b) {
  if (interp == nullptr || interp->produced == nullptr || b == nullptr) return;
  if (nc_block_list_remove(interp->produced, b) != nullptr) nc_block_free(b);
}

void nc_produced_replace_with_stop(NcInterpreter* interp, NcBlock* b, int code, const char* text) {
  if (interp == nullptr || interp->produced == nullptr || b == nullptr) return;
  if (!nc_block_list_contains(interp->produced, b)) return;
  NcBlock* stop = nc_block_new_error(nullptr, code, text);
  if (stop == nullptr) {
    // Out of blocks: the run cannot stop at the block, so it stops at once.
    if (interp->host.core != nullptr) ctl_set_status_code_if_none(interp->host.core, kCtlUnknownError);
    return;
  }
  nc_block_list_insert_before(interp->produced, b, stop);
  nc_block_list_remove(interp->produced, b);
  stop->error.nested = b;
}

}  // namespace veld
