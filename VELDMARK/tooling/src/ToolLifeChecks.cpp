// The tool-life codes of a program line and the check blocks they add: the line is rewritten into
// the machine's own code and run again, and the check block, once the machine reaches it, swaps
// an expired tool for its sister station's tool.
#include <cstdio>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/interpreter/NcBuild.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcProduce.h"
#include "VELDMARK/tooling/CATC.h"
#include "VELDMARK/tooling/ToolLife.h"

namespace veld {

namespace tool_life_checks_detail {

constexpr int kLetterT = 'T' - 'A';

NcInterpreter* InterpreterOf(const NcContext* ctx) {
  return ctx->core != nullptr ? ctx->core->interpreter : nullptr;
}

// Verify runs and estimates neither change tools nor check them.
bool Verifying(const NcContext* ctx) {
  const CtlCore* core = ctx->core;
  if (core == nullptr) return (ctx->options & kNcOptVerify) != 0;
  return (ctl_status(core) & kStVerify) != 0 || core->estimating.load() != 0;
}

void SetHold(CtlCore* core, bool on) { ctl_set_status_flag(core, kStWaitAnswer, on); }

// The rewritten line for the interpreter to read next. A line the rewriting cannot change would
// come back to the same code for ever: that is a code file that maps another code here.
int Rewrite(NcContext* ctx, char letter, int code, const char* replacement, std::string* out) {
  const char* text = nc_ctx_get_line_text(ctx);
  const std::string line = text != nullptr ? text : "";
  *out = ToolLifeRewriteLine(line, letter, code, replacement);
  if (*out == line) {
    LogPrintf(LOG_WARNING, "Tool life: no %c%d to rewrite in '%s'", letter, code, line.c_str());
    return kNcErrUnknownCode;
  }
  return 0;
}

int Inject(NcContext* ctx, const char* a, const char* b = nullptr) {
  NcInterpreter* interp = InterpreterOf(ctx);
  if (interp == nullptr || !nc_interp_inject_lines(interp, a, b, nullptr, nullptr)) return kNcErrOutOfMemory;
  return 0;
}

int AppendCheck(NcBlockList* list, NcCallbackFn fn, int arg) {
  NcBlock* block = nc_block_new_callback(fn, arg);
  if (block == nullptr) return kNcErrOutOfMemory;
  nc_block_list_push_back(list, block);
  return 0;
}

// Phase 1 of check blocks 1 and 3: the tool in the spindle.
void CheckSpindleTool(CtlCore* core) {
  CToolLife* life = CToolLife::Instance();
  if (life->ToolSwapRequired(core, -1)) life->RequestToolSwap(core, core->currentTool);
  SetHold(core, false);
}

int ContextTool(CtlCore* core) {
  const NcInterpreter* interp = core->interpreter;
  return interp != nullptr && interp->host.context != nullptr ? interp->host.context->tool : 0;
}

void Drop(CtlCore* core, NcBlock* block) {
  if (core->interpreter != nullptr) nc_produced_drop(core->interpreter, block);
}

}  // namespace tool_life_checks_detail

void CToolLife::RequestToolSwap(CtlCore* core, int tool) {
  LogPrintf(LOG_DEBUG, "Tool Swap from Tool %d Required/Requested...", tool);
  char message[256] = {};
  const int station = ctl_tool_station(core, tool);
  const CToolStation* record = station != kAtcNoStation ? Station(station) : nullptr;
  const int sister = record != nullptr ? record->m_nSister : -1;
  if (sister == -1) {
    std::snprintf(message, sizeof message, "Tool %d Expired/ChangeRequested but no sister!", tool);
  } else {
    const int sisterTool = core->atc != nullptr ? core->atc->GetStationTool(sister) : -1;
    if (sisterTool > 0 && ctl_tool_valid(core, sisterTool)) {
      // A change the program asked for runs its own line with the sister tool, so that the words
      // beside it are kept and the expired tool is never loaded first.
      char change[64];
      std::snprintf(change, sizeof change, "M6T%d", sisterTool);
      const std::string line = m_strPendingChange.empty() ? std::string(change)
                                                           : ToolLifeSetToolWord(m_strPendingChange, sisterTool);
      m_strPendingChange.clear();
      LogPrintf(LOG_DEBUG, " >> Injecting Toolchange NC: %s", line.c_str());
      if (core->interpreter != nullptr && nc_interp_inject_lines(core->interpreter, line.c_str(), nullptr, nullptr, nullptr)) {
        return;
      }
      std::snprintf(message, sizeof message, "Out of Memory Error");
    } else {
      std::snprintf(message, sizeof message, "Error: Sister Station %d's tool invalid!", sister);
    }
  }
  m_strPendingChange.clear();
  LogPrintf(LOG_WARNING, "%s", message);
  NcBlock* stop = nc_block_new_error(nullptr, kToolLifeErrorCode, message);
  if (stop == nullptr || core->interpreter == nullptr) {
    nc_block_free(stop);
    ctl_set_status_code_if_none(core, kCtlUnknownError);
    return;
  }
  nc_block_list_push_back(core->interpreter->produced, stop);
}

// Check block 1: before a rapid move, the tool in the spindle.
int tool_life_check_rapid(CtlCore* core, NcBlock* block, int phase) {
  if (core == nullptr) return 0;
  switch (phase) {
    case kPhaseStart:
      tool_life_checks_detail::CheckSpindleTool(core);
      return 1;
    case kPhaseInterpret:
      if (tool_life_checks_detail::ContextTool(core) != 0) {
        tool_life_checks_detail::SetHold(core, true);
      } else {
        tool_life_checks_detail::Drop(core, block);
      }
      return 1;
    default:
      return 1;
  }
}

// Check block 2: the tool a change line loads (the block's argument). The change line itself
// waits in the monitor until the check has run.
int tool_life_check_change(CtlCore* core, NcBlock* block, int phase) {
  CToolLife* life = CToolLife::Instance();
  if (core == nullptr) {
    // Freed without running: the run ended before it.
    life->m_strPendingChange.clear();
    return 0;
  }
  const int tool = block->callback.arg;
  switch (phase) {
    case kPhaseStart: {
      if (life->ToolSwapRequired(core, tool)) {
        const int station = ctl_tool_station(core, tool);
        const int sisterTool = life->getStationSisterTool(core, station);
        const CToolStation* record = station != kAtcNoStation ? life->Station(station) : nullptr;
        const CToolStation* sister = record != nullptr && record->m_nSister != -1 ? life->Station(record->m_nSister) : nullptr;
        if (sisterTool == -1) {
          LogPrintf(LOG_WARNING, "No sister tool assigned for tool %d / station %d", tool, station);
        } else if (sister != nullptr && sister->IsExpired()) {
          // The operator decides on the UI thread; the check is done when the answer is in.
          life->m_nSwapRequest.store(0);
          const bool posted = GetUiPort().Post([life, tool, sisterTool] {
            char text[256];
            std::snprintf(text, sizeof text,
                          "Tool %d and its sister tool %d are both expired.\nPress OK to go on with tool %d.", tool,
                          sisterTool, tool);
            MessageBoxRequest request;
            request.text = text;
            request.icon = MbIcon::Warning;
            GetUiPort().MessageBox(request);
            life->m_nSwapRequest.store(1);
          });
          if (posted) return 1;
          LogPrintf(LOG_WARNING, "Tool life: nobody to ask about tool %d", tool);
        }
        life->RequestToolSwap(core, tool);
      }
      if (!life->m_strPendingChange.empty()) {
        const std::string line = std::move(life->m_strPendingChange);
        life->m_strPendingChange.clear();
        if (core->interpreter == nullptr ||
            !nc_interp_inject_lines(core->interpreter, line.c_str(), nullptr, nullptr, nullptr)) {
          ctl_set_status_code_if_none(core, kCtlUnknownError);
        }
      }
      tool_life_checks_detail::SetHold(core, false);
      life->m_nSwapRequest.store(1);
      return 1;
    }
    case kPhasePoll:
      if (life->m_nSwapRequest.exchange(0) == 0) return 0;
      if (!life->m_strPendingChange.empty()) {
        const std::string line = std::move(life->m_strPendingChange);
        life->m_strPendingChange.clear();
        if (core->interpreter == nullptr ||
            !nc_interp_inject_lines(core->interpreter, line.c_str(), nullptr, nullptr, nullptr)) {
          ctl_set_status_code_if_none(core, kCtlUnknownError);
        }
      }
      tool_life_checks_detail::SetHold(core, false);
      return 1;
    case kPhaseInterpret:
      if (tool != 0) {
        tool_life_checks_detail::SetHold(core, true);
      } else {
        tool_life_checks_detail::Drop(core, block);
      }
      return 1;
    default:
      return 1;
  }
}

// Check block 3: after a tool-length measurement, the tool in the spindle (a failed check marks
// its station expired).
int tool_life_check_measured(CtlCore* core, NcBlock* block, int phase) {
  (void)block;
  if (core == nullptr) return 0;
  switch (phase) {
    case kPhaseStart:
      tool_life_checks_detail::CheckSpindleTool(core);
      return 1;
    case kPhaseInterpret:
      tool_life_checks_detail::SetHold(core, true);
      return 1;
    default:
      return 1;
  }
}

int tool_life_code_rapid(int stage, NcContext* ctx, NcBlockList* list) {
  (void)stage;
  std::string line;
  if (int e = tool_life_checks_detail::Rewrite(ctx, 'G', 0, "G801.1", &line)) return e;
  if (int e = tool_life_checks_detail::Inject(ctx, line.c_str())) return e;
  if (!tool_life_checks_detail::Verifying(ctx)) {
    if (int e = tool_life_checks_detail::AppendCheck(list, &tool_life_check_rapid, 0)) return e;
  }
  return kNcCustomLineDone;
}

int tool_life_code_change(int stage, NcContext* ctx, NcBlockList* list) {
  (void)stage;
  std::string line;
  if (int e = tool_life_checks_detail::Rewrite(ctx, 'M', 6, "M801.2", &line)) return e;
  const NcModalState* m = ctx->modal;
  constexpr int kToolLetter = tool_life_checks_detail::kLetterT;
  int tool = 0;
  if (((m->letters >> kToolLetter) & 1u) != 0 && !nc_tool_number(m->letterValue[kToolLetter], &tool))
    return kNcErrInvalidT;
  if (tool_life_checks_detail::Verifying(ctx) || tool == 0) {
    if (int e = tool_life_checks_detail::Inject(ctx, line.c_str())) return e;
    return kNcCustomLineDone;
  }
  if (int e = tool_life_checks_detail::AppendCheck(list, &tool_life_check_change, tool)) return e;
  CToolLife::Instance()->m_strPendingChange = line;
  return kNcCustomLineDone;
}

int tool_life_code_measure(int stage, NcContext* ctx, NcBlockList* list) {
  (void)stage;
  (void)list;
  std::string line;
  if (int e = tool_life_checks_detail::Rewrite(ctx, 'G', 13120, "G801.3", &line)) return e;
  // Injected lines go in front: the measurement runs first, its check after it.
  if (!tool_life_checks_detail::Verifying(ctx)) {
    if (int e = tool_life_checks_detail::Inject(ctx, line.c_str(), "G801.4")) return e;
  } else if (int e = tool_life_checks_detail::Inject(ctx, line.c_str())) {
    return e;
  }
  return kNcCustomLineDone;
}

int tool_life_code_after_measure(int stage, NcContext* ctx, NcBlockList* list) {
  (void)stage;
  (void)ctx;
  if (int e = tool_life_checks_detail::AppendCheck(list, &tool_life_check_measured, 0)) return e;
  return kNcCustomDone;
}

}  // namespace veld
