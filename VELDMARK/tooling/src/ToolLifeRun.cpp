// The tool-life monitor in the core: its driver-table handlers, the motion blocks whose time and
// path it counts, and its installation.
#include <cmath>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/tooling/CATC.h"
#include "VELDMARK/tooling/ToolLife.h"

namespace veld {

namespace tool_life_detail {

// The status code of a tool-length check that found the length changed too much.
constexpr int kToolCheckFailure = 56;

// Verify and estimate runs move nothing: no tool wears in them.
bool Simulated(const CtlCore* core) {
  // Either sign is enough: the verify bit of the status or a non-zero estimating counter.
  // OnRunStart asks this once, before it routes the motion handlers, so the answer at the start
  // decides for the whole run.
  return (ctl_status(core) & kStVerify) != 0 || core->estimating.load() != 0;
}

// Turns a block type into an index of m_pfnMotion, with kNcFeedMove at 0. It checks no range, so a
// type from outside must pass IsMotionType first.
int MotionIndex(int type) { return type - kNcFeedMove; }
bool IsMotionType(int type) { return type >= kNcFeedMove && type <= kNcArcCcw; }

// The driver table takes plain function pointers, so these functions pass each call on to the one
// CToolLife instance.
int OnRunStart(CtlCore* core) { return CToolLife::Instance()->OnRunStart(core); }
int OnRunEnd(CtlCore* core) { return CToolLife::Instance()->OnRunEnd(core); }
int OnClose(CtlCore* core) { return CToolLife::Instance()->OnClose(core); }
int OnFinishPause(CtlCore* core) { return CToolLife::Instance()->OnFinishPause(core); }
int OnStopCheck(CtlCore* core) { return CToolLife::Instance()->OnStopCheck(core); }
int OnMotion(void* owner, void* item, int phase) { return CToolLife::Instance()->OnMotion(owner, item, phase); }

}  // namespace tool_life_detail

// With EnableTormane at 0 nothing is hooked or loaded, and the result is 0 just as after a full
// installation. Otherwise each slot's former handler is kept, because the monitor's own handlers
// call it. Install once per driver table: a second pass would keep the monitor's handlers as the
// former ones, and they would call themselves.
int CToolLife::Install(CtlCore* core) {
  if (GetMachineSettings().GetMachineInt("EnableTormane", 0) == 0) return 0;
  m_pCore = core;
  m_bRouted = false;
  m_strPendingChange.clear();
  m_nSwapRequest.store(0);
  if (CtlDriverTable* t = core->driver) {
    m_pfnRunStart = ctl_set_slot<kSlotRunStart>(t, &tool_life_detail::OnRunStart);
    m_pfnRunEnd = ctl_set_slot<kSlotRunEnd>(t, &tool_life_detail::OnRunEnd);
    m_pfnClose = ctl_set_slot<kSlotClose>(t, &tool_life_detail::OnClose);
    m_pfnFinishPause = ctl_set_slot<kSlotFinishPause>(t, &tool_life_detail::OnFinishPause);
    m_pfnStopCheck = ctl_set_slot<kSlotStopCheck>(t, &tool_life_detail::OnStopCheck);
  }
  LoadStations(core);
  ctl_add_custom_code(core, 0, kToolLifeRapidCode, &tool_life_code_rapid);
  ctl_add_custom_code(core, 0, kToolLifeChangeCode, &tool_life_code_change);
  ctl_add_custom_code(core, 0, kToolLifeMeasureCode, &tool_life_code_measure);
  ctl_add_custom_code(core, 0, kToolLifeAfterMeasureCode, &tool_life_code_after_measure);
  return 0;
}

// Motion handlers are taken over for real runs only. m_bRouted stops a second start without an end
// between from saving OnMotion as its own predecessor, which would then recurse without end.
int CToolLife::OnRunStart(CtlCore* core) {
  if (!tool_life_detail::Simulated(core) && !m_bRouted) {
    for (int type = kNcFeedMove; type <= kNcArcCcw; ++type) {
      // The old handler must be read before it is replaced; OnMotion calls it and OnRunEnd puts it
      // back.
      m_pfnMotion[tool_life_detail::MotionIndex(type)] = ctl_get_type_handler(core, type);
      ctl_set_type_handler(core, type, &tool_life_detail::OnMotion);
    }
    m_bRouted = true;
  }
  const int result = m_pfnRunStart != nullptr ? m_pfnRunStart(core) : 1;
  // A swap answer or change line left from an earlier run must not act in this one, so both are
  // cleared after the former start handler has run.
  m_nSwapRequest.store(0);
  m_strPendingChange.clear();
  return result;
}

// Undoes the routing of OnRunStart. The flag is copied first because it is cleared before the
// save, which should happen only for a run that was counted; a verify run writes no file.
int CToolLife::OnRunEnd(CtlCore* core) {
  const bool counted = m_bRouted;
  if (m_bRouted) {
    for (int type = kNcFeedMove; type <= kNcArcCcw; ++type) {
      ctl_set_type_handler(core, type, m_pfnMotion[tool_life_detail::MotionIndex(type)]);
    }
    m_bRouted = false;
  }
  const int result = m_pfnRunEnd != nullptr ? m_pfnRunEnd(core) : 1;
  // What the run used is kept even when the controller is never closed properly.
  if (counted && !SaveStations(core)) {
    LogPrintf(LOG_WARNING, "Tool life: '%s' could not be written", Path().c_str());
  }
  return result;
}

// Saves whether or not a run was counted, after the former close handler has finished. A failed
// write is logged and leaves the result unchanged.
int CToolLife::OnClose(CtlCore* core) {
  const int result = m_pfnClose != nullptr ? m_pfnClose(core) : 1;
  if (!SaveStations(core)) LogPrintf(LOG_WARNING, "Tool life: '%s' could not be written", Path().c_str());
  return result;
}

int CToolLife::OnFinishPause(CtlCore* core) { return m_pfnFinishPause != nullptr ? m_pfnFinishPause(core) : 1; }

// Takes the tool-length failure out of the stop decision if the spindle holds a tool whose station
// has a record. It then marks the station, clears the code and returns 1 without asking the former
// handler. In the other cases that handler decides, and without one the result is 0, not 1 as in
// the other hooks.
int CToolLife::OnStopCheck(CtlCore* core) {
  if (ctl_status_code(core) == tool_life_detail::kToolCheckFailure && core->currentTool != 0) {
    const int station = ctl_tool_station(core, core->currentTool);
    if (CToolStation* record = station != kAtcNoStation ? Station(station) : nullptr) {
      record->m_bFailedCheck = 1;
      LogPrintf(LOG_DEBUG, "Setting station %d as failing length check", station);
      // The failure is recorded: the run goes on, and a later fault must still be able to stop it.
      ctl_set_status_code(core, kCtlNone);
      return 1;
    }
  }
  return m_pfnStopCheck != nullptr ? m_pfnStopCheck(core) : 0;
}

// Stands in for the handlers of the motion types and runs the saved one first in each phase. What
// item points to depends on the phase: the block itself while interpreting, a motion node holding
// the block afterwards.
int CToolLife::OnMotion(void* owner, void* item, int phase) {
  const NcBlock* block = phase == kPhaseInterpret ? static_cast<const NcBlock*>(item)
                                                  : static_cast<const CtlMotionNode*>(item)->block;
  // This test also guards the array access below, since another type would give an index outside
  // the saved handlers.
  if (block == nullptr || !tool_life_detail::IsMotionType(block->type)) return 1;
  const CtlTypeHandler saved = m_pfnMotion[tool_life_detail::MotionIndex(block->type)];
  const int result = saved != nullptr ? saved(owner, item, phase) : 1;
  // Usage is added at the end phase only, so the earlier phases of the same move do not count it
  // again.
  if (phase == kPhaseEnd) {
    auto* core = static_cast<CtlCore*>(owner);
    if (core->currentTool != 0) {
      const int station = ctl_tool_station(core, core->currentTool);
      if (station != kAtcNoStation) {
        double inches = 0;
        // The block is read after the saved handler has returned, so that handler must leave it
        // alive. The call returns the time and fills in the path length.
        const double minutes = static_cast<double>(nc_block_minutes(block, core->feeds.rapidFeed, &inches));
        // NaN or infinity would stay in a running sum for good, so such a move is left out
        // altogether.
        if (std::isfinite(minutes) && std::isfinite(inches)) AddUsage(station, minutes, inches);
      }
    }
  }
  return result;
}

}  // namespace veld
