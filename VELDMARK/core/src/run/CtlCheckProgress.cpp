// The progress of a verify run or an estimate, looked at from the run thread: a program that
// loops for long without a line marker or a move (a canned cycle repeated without end, a jump back)
// still shows its progress box and still stops when the operator asks for it.
#include <atomic>
#include <cstdio>
#include <filesystem>

#include "RunInternal.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ProgressStatus.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/TextSource.h"

namespace veld {

using namespace run_detail;

namespace {

// The box is looked at every this many steps: often enough to answer its Stop button at once,
// seldom enough to cost nothing.
constexpr unsigned kStepsPerLook = 256;

// The progress box of a verify run (an estimate has its own). One run at a time.
struct VerifyProgress {
  bool active = false;
  unsigned steps = 0;
  int totalLines = 0;
  ProgressStatusRecord progress;
};

// The line (from 1) the last look found the interpreter at; any thread reads it.
std::atomic<int> g_lineReached{0};

VerifyProgress& Verify() {
  static VerifyProgress record;
  return record;
}

int CurrentLine(CtlCore* core) {
  const auto line = ctl_run_steps().currentLine;
  return line != nullptr ? line(core) : 0;
}

void BeginVerifyBox(CtlCore* core, VerifyProgress& v) {
  RegisterRunStrings();
  std::string name;
  if (core->textSource != nullptr) {
    name = !core->textSource->programName.empty()
               ? core->textSource->programName
               : std::filesystem::path(core->textSource->path).filename().string();
  }
  char text[512];
  std::snprintf(text, sizeof text, FindResString(2202), name.c_str());
  ProgressStatusBegin(text, 0, v.progress);
  // Updated from the run thread, which must not pump the UI's messages.
  v.progress.pumpMessages = false;
  v.progress.cancelAllowed = true;
  v.totalLines = core->textSource != nullptr ? TextSource_GetLineCount(core->textSource) : 0;
  v.steps = 0;
  v.active = true;
}

}  // namespace

bool ctl_check_progress_step(CtlCore* core) {
  if ((ctl_status(core) & kStVerify) == 0) return false;
  if (core->estimating.load() != 0) {
    static unsigned steps = 0;
    if (++steps % kStepsPerLook != 0) return false;
    const int line = CurrentLine(core);
    g_lineReached.store(line, std::memory_order_relaxed);
    return ctl_estimate_look(core, line);
  }
  VerifyProgress& v = Verify();
  if (!v.active) BeginVerifyBox(core, v);
  if (++v.steps % kStepsPerLook != 0) return false;
  const int line = CurrentLine(core);
  g_lineReached.store(line, std::memory_order_relaxed);
  if (v.totalLines > 0) {
    ProgressStatusUpdate(v.progress,
                         static_cast<int>(static_cast<long long>(line) * 100 / v.totalLines));
  }
  return v.progress.cancelled;
}

void ctl_check_progress_end() {
  g_lineReached.store(0, std::memory_order_relaxed);
  VerifyProgress& v = Verify();
  if (!v.active) return;
  ProgressStatusEnd(v.progress);
  v.active = false;
}

int ctl_check_progress_line() { return g_lineReached.load(std::memory_order_relaxed); }

}  // namespace veld
