// The T word and M6 of the changer family, and the M6 a start in mid-program skipped.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "VELDMARK/tooling/ToolingStrings.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/StringServices.h"
#include "VELDMARK/interpreter/NcBuild.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcParse.h"
#include "VELDMARK/interpreter/NcResolve.h"
#include "VELDMARK/interpreter/NcToolChange.h"
#include "VELDMARK/tooling/AtcHandlers.h"
#include "VELDMARK/tooling/CATC.h"
#include "VELDMARK/tooling/ToolChangeRecord.h"

namespace veld {

namespace atc_words_detail {

constexpr int kHandled = 2049;
constexpr int kErrInvalidT = 12;
constexpr int kErrOutOfMemory = 1024;
constexpr int kErrNoReferencePoint = 1046;
constexpr int kErrM6NeedsT = 1055;
constexpr int kLetterT = 'T' - 'A';
constexpr int kLetterQ = 'Q' - 'A';
constexpr int kToolLengthGroup = 8;
constexpr int kToolLengthByTool = 3;
// Bit of the M6 line's letter word after which the modal feed is restored.
constexpr uint32_t kRestoreFeedLetter = 1u << 2;
constexpr int kChangeBlockKind = 4;
constexpr int kNoMemory = 8;  // the produce loop's "block pool exhausted"
// Within this of where the skipped lines left the program, an axis is there (as the start move).
constexpr double kStartLineTol = 0.0001;

bool HasLetter(const NcModalState* m, int letter) { return (m->letters >> letter) & 1u; }

// A run that does not move the machine: the changer stays out of it.
bool VerifyOrEstimate(const NcContext* ctx) {
  const CtlCore* core = ctx->core;
  if (core == nullptr) return (ctx->options & kNcOptVerify) != 0;
  return (ctl_status(core) & kStVerify) != 0 || core->estimating.load() != 0;
}

NcInterpreter* InterpreterOf(const NcContext* ctx) {
  return ctx->core != nullptr ? ctx->core->interpreter : nullptr;
}

bool SkippingToStart(const NcContext* ctx) {
  const NcInterpreter* interp = InterpreterOf(ctx);
  return interp != nullptr && (interp->flags & kNcInterpMidStart) != 0;
}

bool OutputBit(const Bits512& set, int bit) { return (set.w[bit >> 5] >> (bit & 31)) & 1u; }

// The line's tool word as a tool number: false when it is not a whole number in the int range.
bool ToolNumber(const NcModalState* m, int* tool) { return nc_tool_number(m->letterValue[kLetterT], tool); }

bool ToolLengthGiven(const NcModalState* m) { return (m->gPresent >> kToolLengthGroup) & 1u; }

// The tool an M6 changes to: the T word of its line, else the one a T named since the last M6.
// False when neither names one: the M6 is refused at its line ("M6 Requires 'T' code."), by the
// run, by a run skipping to its start line, and by a verify or an estimate alike.
bool ChangeTool(const NcContext* ctx, int* tool) {
  if (HasLetter(ctx->modal, kLetterT)) return ToolNumber(ctx->modal, tool);
  *tool = ctx->pendingTool;
  return ctx->toolPending != 0;
}

// Tool length by tool number, unless the line chose another tool-length mode. The interpreter
// takes up the tool's length at once, as the control does when the tool is changed: the lines
// after it (and the start of a manual change on the same line) work with the new tool. With a
// list, the machine takes up the new work offset with a tool-length block (by tool) in the block
// stream, so that the position displays measure from the new tip once the change runs. 0, 12 or
// 1024.
int SelectToolLengthByTool(NcContext* ctx, int tool, bool overCancel, NcBlockList* list) {
  NcModalState* m = ctx->modal;
  if (!ToolLengthGiven(m) || (overCancel && nc_modal_g(m, kToolLengthGroup) == 0)) {
    nc_modal_set_group(m, kToolLengthGroup, kToolLengthByTool);
    if (const int error = nc_ctx_set_tool_length_by_tool(ctx, tool)) return error;
    if (list == nullptr) return 0;
    NcBlock* block = nc_block_new_tool_length(kNcToolLength2, kToolLengthByTool, ~tool, 4, nc_ctx_work_offset(ctx));
    if (block == nullptr) return kErrOutOfMemory;
    nc_block_list_push_back(list, block);
  }
  return 0;
}

}  // namespace atc_words_detail

using namespace atc_words_detail;

int CATC::OnTWord(int phase, NcContext* context, NcBlockList* list) {
  NcModalState* m = context->modal;
  if (phase == 0) {
    m->letters |= 1u << kLetterT;
    return 0;
  }
  int tool = 0;
  if (!ToolNumber(m, &tool) || !ctl_tool_valid(context->core, tool)) return kErrInvalidT;
  if (ChangesToolsItself()) {
    // The tool is changed by a later M6; the T only names it, and a tool the library has not got
    // is refused at its own line. A verify or an estimate names it alike and takes up its length
    // at the M6, where the run does: the lines between the T and the M6 are drawn with the tool
    // still in the spindle, where the machine cuts them.
    context->pendingTool = tool;
    context->toolPending = 1;
    return kHandled;
  }
  // A verify's or estimate's machine takes no work offset from the blocks.
  NcBlockList* offsetBlocks = VerifyOrEstimate(context) ? nullptr : list;
  if (const int error = SelectToolLengthByTool(context, tool, true, offsetBlocks)) return error;
  NcBlock* block = nc_block_new_int61(tool);
  if (block == nullptr) return kErrOutOfMemory;
  nc_block_list_push_back(list, block);
  context->tool = tool;
  return kHandled;
}

int atc_on_t_word(int phase, NcContext* context, NcBlockList* list) {
  CATC* atc = atc_of(context->core);
  if (atc == nullptr) return 0;
  return atc->OnTWord(phase, context, list);
}

namespace atc_words_detail {

// Phase 0 of an automatic change: the record of the M6 line.
int RecordChange(CATC* atc, NcContext* ctx, NcBlockList* list) {
  NcModalState* m = ctx->modal;
  ToolChangeRecord* r = atc->PendingRecord();
  if (r == nullptr) return kErrOutOfMemory;
  *r = ToolChangeRecord{};
  r->nModalFlags = m->letters;
  r->dZAtM6 = ctx->toolLength[2];
  r->nOldStation = atc->GetRunStation();
  r->nOldTool = ctx->tool;
  r->nKind = kChangeExchange;
  if (HasLetter(m, kLetterT)) {
    if (!ToolNumber(m, &r->nNewTool)) return kErrInvalidT;
  } else if (ctx->toolPending) {
    r->nNewTool = ctx->pendingTool;
  } else {
    return kErrM6NeedsT;
  }
  ctx->toolPending = 0;
  if (ctx->startMove != 0) {
    // The approach of a run started past this M6: the start move's target carries the tool length
    // in force until now on the tool axes.
    r->bToStartLine = 1;
    for (int i = 0; i < 4; ++i) {
      const bool toolAxis = ((ctx->toolAxisMask >> i) & 1u) != 0;
      r->posStartLine[i] = ctx->startMoveTarget[i] - (toolAxis ? ctx->toolLength[i] : 0.0);
    }
  }
  if (const int error = SelectToolLengthByTool(ctx, r->nNewTool, false, nullptr)) return error;
  if (HasLetter(m, kLetterQ)) {
    const double q = m->letterValue[kLetterQ];
    if (q == 1234.0 || q == 4321.0) {
      r->bNoUnload = 1;
      r->bReferenceTool = q == 4321.0 ? 1 : 0;
      m->letters &= ~(1u << kLetterQ);
    }
  }
  if (!r->bNoUnload && r->nOldStation == kAtcNoStation &&
      atc->GetSpindleToolState() == kSpindleClamped) {
    r->bNoUnload = 1;
    r->bReferenceTool = 1;
    r->bForeignTool = 1;
  }
  CtlCore* core = ctx->core;
  if (!ctl_tool_valid(core, r->nNewTool)) return kErrInvalidT;
  r->nNewStation = ctl_tool_station(core, r->nNewTool);
  // A station the changer does not have holds nothing: the tool is loaded by hand.
  if (r->nNewStation != kAtcNoStation &&
      (r->nNewStation < 0 || r->nNewStation >= atc->StationCount())) {
    r->nNewStation = kAtcNoStation;
  }
  if (r->nNewStation != kAtcNoStation && atc->GetRunStationTool(r->nNewStation) != r->nNewTool) {
    r->bLoadStation = 1;
    atc->SetRunStationTool(r->nNewStation, r->nNewTool);
  }
  if (r->nOldStation == kAtcNoStation && !r->bForeignTool) {
    r->nKind = kChangeLoadOnly;
  } else if (r->nNewStation == kAtcNoStation) {
    r->nKind = kChangeNoStation;
  }
  if (r->nNewTool == r->nOldTool && r->bNoUnload && r->nNewTool != 0) return kHandled;
  atc->SetRunStation(r->nNewStation);
  ctx->tool = r->nNewTool;
  if (atc->IsNearChanger(ctx->startPos)) {
    RegisterToolingStrings();
    NcBlock* warning = nc_block_new_message(1, 1, LoadResString(8798), 2);
    if (warning == nullptr) return kErrOutOfMemory;
    nc_block_list_push_back(list, warning);
  }
  if ((r->nModalFlags & kRestoreFeedLetter) != 0 && ctx->feed > 0) {
    r->bRestoreFeed = 1;
    r->dFeed = nc_ctx_get_feed(ctx);
  }
  return 0;
}

// Where the program goes on from after the change of the M6 line: the line's axes, the others
// from fill (machine coordinates).
NcAxisPos ChangeTarget(NcContext* ctx, const double* fill) {
  const NcModalState* m = ctx->modal;
  NcAxisPos target{};
  for (int i = 0; i < 4; ++i) target.coords[i] = m->axis[i];
  target.mask = m->axisMask;
  target.mode = (m->incrementalMask != 0 || nc_modal_g(m, 3) == 0) ? kNcPosRelative : kNcPosAbsolute;
  const uint8_t lineAxes = m->axisMask;
  nc_modal_merge_axes(ctx, &target, fill);
  // The changers' sequences end with Z up at 0: without a Z on the line that is where the
  // program goes on from, as after the interpreter's own change.
  if ((lineAxes & 4) == 0) target.coords[2] = 0.0;
  target.mask = static_cast<uint8_t>((target.mask & 0xF0) | (lineAxes & 0xF) | 4);
  return target;
}

// An M6 skipped on the way to the start line is made when the run starts, with the tool of the
// last one skipped (kept by the changer); the lines after it work as after the change: with the
// new tool's length, from where the change leaves the head (phase 2, as the change made on its
// line does: without it a skipped line that does not set Z would go on from the Z before the
// change, below the changers' height, and cut deeper than the whole run). The M6 takes up the
// tool named before it, as the change does: a T named after it stays named for the next M6.
// 0 until phase 2, then 2049; 1055 for an M6 that names no tool.
int SkipChange(CATC* atc, int phase, NcContext* ctx) {
  if (phase == 0) {
    int tool = 0;
    if (!ChangeTool(ctx, &tool)) return kErrM6NeedsT;
    ctx->toolPending = 0;
    atc->m_bM6Pending = 1;
    atc->m_nM6PendingTool = tool;
    // A tool that cannot be changed to stops the run at the change, when it is made.
    if (ctl_tool_valid(ctx->core, tool)) SelectToolLengthByTool(ctx, tool, false, nullptr);
    return 0;
  }
  if (phase < 2) return 0;
  const NcAxisPos target = ChangeTarget(ctx, ctx->startPos);
  nc_ctx_update_program_pos(ctx, &target);
  return kHandled;
}

// After a change made in a start's approach, the head goes where the skipped lines left the
// program, at the start move's feed: X and Y at the changers' height (Z 0, where every change
// leaves the head), then down. The change leaves the head over the line's target, or over its
// start when the tool asked for is already in the spindle. 0 or 1024.
int ApproachStartLine(const ToolChangeRecord& r, NcContext* ctx, NcBlockList* list) {
  const bool stayed = r.nNewTool == r.nOldTool && !r.bForeignTool;
  double from[4];
  for (int i = 0; i < 4; ++i) from[i] = i < 2 && stayed ? r.posStart[i] : r.posTarget.coords[i];
  from[2] = 0.0;
  from[3] = r.posStart[3];
  double to[4];
  for (int i = 0; i < 4; ++i) to[i] = r.posStartLine[i];
  to[2] = std::min(to[2], 0.0);
  const CtlCore* core = ctx->core;
  const double feed = core != nullptr && core->feeds.linearFeed > 0 ? core->feeds.linearFeed : ctx->feed;
  // X and Y, then the others.
  const uint8_t masks[2] = {3, static_cast<uint8_t>(ctx->allAxes & 0xC)};
  for (const uint8_t mask : masks) {
    NcAxisPos target{};
    target.mode = kNcPosMachine;
    for (int i = 0; i < 4; ++i) {
      const bool moves = ((mask >> i) & 1u) != 0 && std::fabs(to[i] - from[i]) > kStartLineTol;
      target.coords[i] = moves ? to[i] : from[i];
      if (moves) target.mask = static_cast<uint8_t>(target.mask | (1u << i));
    }
    if (target.mask == 0) continue;
    NcBlock* move = nc_block_new_feed_move(&target, feed, from, 0);
    if (move == nullptr) return kErrOutOfMemory;
    nc_block_list_push_back(list, move);
    for (int i = 0; i < 4; ++i) from[i] = target.coords[i];
  }
  nc_ctx_set_program_pos(ctx, from);
  return 0;
}

// Phase 2: the tool-change block, which takes the record. The change starts from where the head
// stands at the line's start.
int BuildChangeBlock(CATC* atc, NcContext* ctx, NcBlockList* list) {
  ToolChangeRecord* r = atc->PendingRecord();
  NcBlock* block = nc_block_new_object(kChangeBlockKind, 0, r, atc->m_pfnSequence);
  if (block == nullptr) return kErrOutOfMemory;
  r->bOutput1On = OutputBit(ctx->outputs, 1) ? 1 : 0;
  r->nSpindleSpeed = ctx->spindleState != 0 ? static_cast<int>(ctx->spindleSpeed) : 0;
  r->dZAtBlock = ctx->toolLength[2];
  std::memcpy(r->posStart, ctx->startPos, sizeof r->posStart);
  if (r->posStart[2] > 0) r->posStart[2] = 0;
  std::memcpy(r->posWork, r->posStart, sizeof r->posWork);
  // The axes the line leaves out stay where the program is: after a start past the M6, where the
  // skipped lines left it.
  const NcAxisPos target = ChangeTarget(ctx, r->bToStartLine ? r->posStartLine : r->posStart);
  r->posTarget = target;
  nc_ctx_update_program_pos(ctx, &target);
  atc->TakePendingRecord().release();  // the block owns it now
  nc_block_list_push_back(list, block);
  return r->bToStartLine ? ApproachStartLine(*r, ctx, list) : 0;
}

// An M6 of a verify or an estimate: the interpreter's own change, drawn as a change by hand, to the
// tool the run changes to. The new tool's length is taken up once the change has noted the length
// before it (as the run takes it up at the M6), so that the change starts from the head's place
// and the lines after it work with the new tool. 1055 for an M6 that names no tool.
int VerifyChange(int phase, NcContext* ctx, NcBlockList* list) {
  if (phase != 0) return nc_toolchange_record(phase, ctx, list);
  int tool = 0;
  if (!ChangeTool(ctx, &tool)) return kErrM6NeedsT;
  ctx->toolPending = 0;
  const int recorded = nc_toolchange_record(phase, ctx, list);
  if (recorded != 0 && recorded != kHandled) return recorded;
  if (!ctl_tool_valid(ctx->core, tool)) return kErrInvalidT;
  if (const int error = SelectToolLengthByTool(ctx, tool, false, nullptr)) return error;
  NcBlock* block = nc_block_new_int61(tool);
  if (block == nullptr) return kErrOutOfMemory;
  nc_block_list_push_back(list, block);
  ctx->tool = tool;
  return recorded;
}

}  // namespace atc_words_detail

int atc_m6_handler(int phase, NcContext* context, NcBlockList* list) {
  CATC* atc = atc_of(context->core);
  if (atc == nullptr || !atc->ChangesToolsItself()) return nc_toolchange_record(phase, context, list);
  if (VerifyOrEstimate(context)) return VerifyChange(phase, context, list);
  if ((context->options & kNcOptHomed) == 0) return kErrNoReferencePoint;
  if (SkippingToStart(context)) return SkipChange(atc, phase, context);
  switch (phase) {
    case 0:
      return RecordChange(atc, context, list);
    case 2:
      return BuildChangeBlock(atc, context, list);
    case 3:
      return kHandled;
    default:
      return 0;
  }
}

bool CATC::OnProgramStart(CtlCore* core, int* result) {
  if (!m_bM6Pending) {
    auto prev = Previous<CtlIntPtrFn>(kAtcPrevProgramStart);
    return prev != nullptr && prev(core, result) != 0;
  }
  m_bM6Pending = 0;
  NcInterpreter* interp = core->interpreter;
  if (interp == nullptr) return false;
  NcContext* ctx = interp->host.context;
  RegisterToolingStrings();
  interp->flags &= ~kNcInterpMidStart;
  NcBlock* message = nc_block_new_message(0, 1, LoadResString(8793), 1);
  if (message == nullptr) {
    *result = kNoMemory;
    return true;
  }
  nc_block_list_push_back(interp->produced, message);
  // The skipped M6 with the tool the skipped lines named. An error of that line stops the run
  // with its own text, as it would have on the line itself.
  char line[128] = "M6";
  nc_ctx_set_line_text(ctx, line);
  const int namedTool = ctx->pendingTool;
  const int named = ctx->toolPending;
  ctx->pendingTool = m_nM6PendingTool;
  ctx->toolPending = 1;
  int code = nc_parse_line(interp->codes, interp->custom, interp->modal, line, interp->errors);
  nc_error_list_clear(interp->errors);
  if (code == 0) code = nc_build_line(ctx, interp->produced);
  ctx->pendingTool = namedTool;
  ctx->toolPending = named;
  *result = 0;
  if (code != 0) {
    NcBlock* stop = nc_block_new_error(nullptr, code, nc_error_text(code));
    if (stop == nullptr) {
      *result = kNoMemory;
    } else {
      nc_block_list_push_back(interp->produced, stop);
      interp->flags |= kNcInterpInputEnded;
    }
  }
  return true;
}

}  // namespace veld
