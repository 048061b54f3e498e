#pragma once
// What the changers' tool-change sequences share: the blocks one step emits, in the order they
// run, with the moves kept in the record's working position, and the loop that runs steps until
// one emits something.
#include <cstdio>
#include <vector>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/interpreter/NcInterpHost.h"
#include "VELDMARK/tooling/AtcHandlers.h"
#include "VELDMARK/tooling/ToolChangeRecord.h"
#include "VELDMARK/tooling/ToolingStrings.h"

namespace veld::atc_sequence {

inline constexpr int kAxisX = 1;
inline constexpr int kAxisY = 2;
inline constexpr int kAxisZ = 4;

class Emit {
 public:
  explicit Emit(ToolChangeRecord& r) : r_(r) {}
  ~Emit() { Discard(); }
  Emit(const Emit&) = delete;
  Emit& operator=(const Emit&) = delete;

  void Add(NcBlock* b) {
    if (b == nullptr) failed_ = true;
    else blocks_.push_back(b);
  }
  void Callback(NcCallbackFn fn, int arg) { Add(nc_block_new_callback(fn, arg)); }
  // A rapid move from the working position, moving only the axes of mask to the given values.
  void Rapid(int mask, double x, double y, double z) { Move(mask, x, y, z, false, 0); }
  void Feed(int mask, double x, double y, double z, double feed) { Move(mask, x, y, z, true, feed); }
  bool Empty() const { return blocks_.empty(); }
  bool Failed() const { return failed_; }
  // Hands the blocks over: of several requeued blocks the last runs first, so they go in
  // reverse.
  void Flush(NcInterpHost* host) {
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) nc_requeue_block(host, *it);
    blocks_.clear();
  }
  void Discard() {
    for (NcBlock* b : blocks_) nc_block_free(b);
    blocks_.clear();
  }

 private:
  void Move(int mask, double x, double y, double z, bool feed, double rate) {
    NcAxisPos target{};
    for (int i = 0; i < 4; ++i) target.coords[i] = r_.posWork[i];
    const double values[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
      if (mask & (1 << i)) target.coords[i] = values[i];
    }
    target.mask = static_cast<uint8_t>(mask);
    target.mode = kNcPosMachine;
    Add(feed ? nc_block_new_feed_move(&target, rate, r_.posWork, 0) : nc_block_new_rapid_move(&target, r_.posWork));
    for (int i = 0; i < 3; ++i) r_.posWork[i] = target.coords[i];
  }

  ToolChangeRecord& r_;
  std::vector<NcBlock*> blocks_;
  bool failed_ = false;
};

// The start of a change: the working position is the start position, and the spindle goes into
// its tool-change mode.
inline void BeginChange(Emit& out, ToolChangeRecord& r) {
  for (int i = 0; i < 4; ++i) r.posWork[i] = r.posStart[i];
  out.Add(nc_block_new_spindle_mode(1));
}

// Z up to the top, then the bracket that marks the change, unless the change already runs inside
// one.
inline void RaiseAndBracket(Emit& out, CtlCore* core, ToolChangeRecord& r) {
  out.Rapid(kAxisZ, 0, 0, 0);
  if (core->inToolChange.load() == 0) {
    out.Callback(&nc_toolchange_bracket, 0);
    if (!out.Failed()) r.bBracket = 1;
  }
}

// The end of a change: the spindle leaves its tool-change mode and the bracket closes.
inline void EndChange(Emit& out, const ToolChangeRecord& r) {
  out.Add(nc_block_new_spindle_mode(0));
  if (r.bBracket) out.Callback(&nc_toolchange_bracket, 1);
}

// The tool in the spindle as the controller keeps it: its station and its number (kAtcNoStation
// and 0 when the spindle is empty).
inline void SetSpindleTool(Emit& out, int station, int tool) {
  out.Callback(&set_spindle_station_step, station);
  out.Add(nc_block_new_int61(tool));
}

// The pausing message that asks the operator to put the new tool in its station (2194).
inline void LoadPrompt(Emit& out, const ToolChangeRecord& r) {
  RegisterToolingStrings();
  char text[128];
  std::snprintf(text, sizeof text, LoadResString(2194), r.nNewTool, r.nNewStation + 1);
  out.Add(nc_block_new_message(0, 1, text, 1));
}

// Steps 180-188, the same in every changer's sequence: a tool of no station is taken out by hand
// (Z up, back over the start, drawbar open with the air blast, the operator's insert), or the
// reference tool is measured; `drawbar(open)` and `air()` emit the changer's own steps. Answers
// the next step number.
template <class DrawbarFn, class AirFn>
int ManualToolStep(int step, Emit& out, const ToolChangeRecord& r, DrawbarFn drawbar, AirFn air) {
  switch (step) {
    case 180:
      if (r.bReferenceTool) return 185;
      if (r.nOldTool != 0) {
        out.Rapid(kAxisZ, 0, 0, 0);
        return 181;
      }
      drawbar(true);
      air();
      return 182;
    case 181: out.Rapid(kAxisX | kAxisY, r.posStart[0], r.posStart[1], 0); return 182;
    case 182: out.Callback(&reference_tool_step, 1); return 175;
    case 185: out.Callback(&reference_tool_step, 0); return 186;
    case 188:
      if (r.bForeignTool) return 115;
      drawbar(false);
      air();
      return 175;
    default:
      return step + 1;
  }
}

// Runs the sequence's steps from the block's step number until one emits blocks or the sequence
// ends. step(n, out) performs step n and answers the next number (-1: the end). With debugPause
// a pause block follows what a call emitted. A step that cannot get all its blocks from the pool
// emits none of them and runs again on the next call, from the same working position.
template <class StepFn>
int RunSteps(NcInterpreter* interp, NcBlock* block, ToolChangeRecord& r, bool debugPause, StepFn step) {
  NcInterpHost* host = nc_interp_host(interp);
  for (int guard = 0; guard < 1000 && block->object.step >= 0; ++guard) {
    const int number = block->object.step;
    double work[4];
    for (int i = 0; i < 4; ++i) work[i] = r.posWork[i];
    Emit out(r);
    const int next = step(number, out);
    if (debugPause && !out.Empty()) out.Add(nc_block_alloc(kNcPause));
    if (out.Failed()) {
      for (int i = 0; i < 4; ++i) r.posWork[i] = work[i];
      return 1;
    }
    block->object.step = next;
    if (!out.Empty()) {
      out.Flush(host);
      return 1;
    }
  }
  return 1;
}

// The entry of a changer's sequence, called with the block of the change: the block's record goes
// with the block when the interpreter lets go of it (`interp` null); a block without a record, or a
// core whose changer is no `Changer`, ends the sequence; otherwise the steps that
// make(changer, host, record) builds run from the block's step number. Steps with a
// `DebugPause()` pause after each call that emitted blocks while it answers true.
template <class Changer, class MakeSteps>
int RunChangerSequence(NcInterpreter* interp, NcBlock* block, MakeSteps make) {
  auto* r = static_cast<ToolChangeRecord*>(block->object.object);
  if (interp == nullptr) {
    delete r;
    block->object.object = nullptr;
    return 1;
  }
  NcInterpHost* host = nc_interp_host(interp);
  auto* atc = dynamic_cast<Changer*>(atc_of(host->core));
  if (atc == nullptr || r == nullptr) {
    block->object.step = -1;
    return 1;
  }
  auto steps = make(*atc, host, *r);
  bool debugPause = false;
  if constexpr (requires { steps.DebugPause(); }) debugPause = steps.DebugPause();
  return RunSteps(interp, block, *r, debugPause, [&](int step, Emit& out) { return steps.Run(step, out); });
}

}  // namespace veld::atc_sequence
