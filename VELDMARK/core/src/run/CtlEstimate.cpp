// The run-time estimate: a verify run whose handler table adds up the time and the length of the
// program's moves and dwells, with a progress box that the operator may cancel.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

#include "EstimateAdder.h"
#include "RunInternal.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/ProgressStatus.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/core/Tolerance.h"

namespace veld {

using namespace run_detail;

namespace {

constexpr int kProgressEvery = 5;
// Between two changes of its percentage, the box is still looked at (its Stop button) this often.
constexpr int kProgressLooksPerPercent = 64;

// The estimate record (one in the process).
struct EstimateRecord {
  std::mutex lock;  // the totals: set when the estimate ends, read anywhere
  double distance = 0;
  double minutes = 0;
  // Adds the moves up while the estimate runs.
  EstimateAdder adder;
  NcExpandHandler savedExpand32 = nullptr;
  // The arcs' expansion while arcs pass whole (their segments are added up where they arrive).
  NcExpandHandler savedArcExpand[2] = {};
  bool arcsWhole = false;
  // Where the machine stands: where the run started, then the end of each move passed.
  double at[4] = {};
  bool atKnown = false;
  std::unique_ptr<CtlHandlerTable> savedHandlers;
  ProgressStatusRecord progress;
  int totalLines = 0;
  int progressCalls = 0;
  int lastPercent = -1;
  int callsSinceLook = 0;
  bool active = false;
  // The core the estimate runs on (its configured inputs).
  const CtlCore* core = nullptr;
  std::string lastReport;
};

EstimateRecord& Record() {
  static EstimateRecord record;
  return record;
}

// A move shorter than this along an axis does not move that axis (as the run prunes it).
constexpr double kStandTolerance = 1e-6;

// True when the straight move's target is where the machine stands on every axis it names: the
// move the run makes goes nowhere, whatever start the block carries (the carrier move of a
// compensation cancel without a move starts a unit away from where it ends).
bool GoesNowhere(const EstimateRecord& r, const NcBlock* block) {
  if (block->type != kNcFeedMove && block->type != kNcRapidMove) return false;
  const NcAxisPos* target = nc_block_get_target(block);
  const double* start = nc_block_get_start(block);
  if (target == nullptr || start == nullptr || (target->mask & 0xF) == 0) return false;
  const bool relative = (target->mode & 0xF) == kNcPosRelative;
  for (int a = 0; a < 4; ++a) {
    if (((target->mask >> a) & 1) == 0) continue;
    const double end = relative ? start[a] + target->coords[a] : target->coords[a];
    if (!(std::fabs(end - r.at[a]) < kStandTolerance)) return false;
  }
  return true;
}

// The machine stands at the end of the block's move.
void MoveTo(EstimateRecord& r, const NcBlock* block) {
  const NcAxisPos* target = nc_block_get_target(block);
  const double* start = nc_block_get_start(block);
  if (target == nullptr || start == nullptr) return;
  const bool relative = (target->mode & 0xF) == kNcPosRelative;
  for (int a = 0; a < 4; ++a) {
    if (((target->mask >> a) & 1) != 0) r.at[a] = relative ? start[a] + target->coords[a] : target->coords[a];
  }
}

int EstimateMotion(void* owner, void* item, int phase) {
  if (phase == kPhaseInterpret) {
    const NcBlock* block = static_cast<const NcBlock*>(item);
    if (block != nullptr && (block->type == kNcFeedMove || block->type == kNcRapidMove)) {
      return ctl_call_type_handler(owner, item, phase);
    }
    return 1;
  }
  if (phase != kPhaseStart) return 1;
  auto* core = static_cast<CtlCore*>(owner);
  auto* node = static_cast<CtlMotionNode*>(item);
  if (node == nullptr || node->block == nullptr) return 1;
  const NcBlock* block = node->block;
  EstimateRecord& r = Record();
  if (!r.atKnown) {
    for (int a = 0; a < 4; ++a) r.at[a] = core->currentPos[a];
    r.atKnown = true;
  }
  if (GoesNowhere(r, block)) return 1;
  if (r.arcsWhole && (block->type == kNcArcCw || block->type == kNcArcCcw) &&
      block->arc.segment != 0) {
    r.adder.AddArc(block->arc, std::min<int>(core->axisCount, 4), LinearTolerance());
  } else {
    double length = 0;
    const double minutes =
        static_cast<double>(nc_block_minutes(node->block, core->feeds.rapidFeed, &length));
    if (minutes > 0) r.adder.AddMove(minutes, length);
  }
  MoveTo(r, block);
  return 1;
}

// Moves the estimate does not count still move the machine.
int EstimateUncountedMove(void* owner, void* item, int phase) {
  (void)owner;
  if (phase != kPhaseStart) return 1;
  auto* node = static_cast<CtlMotionNode*>(item);
  if (node != nullptr && node->block != nullptr) MoveTo(Record(), node->block);
  return 1;
}

// A skip move on an input the machine has not got leaves the program at its interpretation, as
// in the run (whose own handler drops it, tells the operator and leaves the next move starting
// where the machine stands); the others pass uncounted.
int EstimateSkipMove(void* owner, void* item, int phase) {
  if (phase == kPhaseInterpret) {
    const auto* block = static_cast<const NcBlock*>(item);
    const CtlCore* core = Record().core;
    if (block == nullptr || core == nullptr || Bits512_Test(&core->validInputs, block->skipMove.input)) return 1;
    return ctl_call_type_handler(owner, item, phase);
  }
  return EstimateUncountedMove(owner, item, phase);
}

// The box at a line (0-based); the box is looked at (its Stop button) even while the percentage
// stays the same.
void ShowLine(EstimateRecord& r, int lineIndex) {
  if (r.totalLines <= 0) return;
  const double permille = lineIndex * 1000.0 / r.totalLines;
  const int percent = static_cast<int>(std::lround(permille / 10));
  if (percent != r.lastPercent || ++r.callsSinceLook >= kProgressLooksPerPercent) {
    r.lastPercent = percent;
    r.callsSinceLook = 0;
    ProgressStatusUpdate(r.progress, percent);
  }
}

int EstimateProgress(void* owner, void* item, int phase) {
  if (phase == kPhaseStart) {
    auto* core = static_cast<CtlCore*>(owner);
    auto* node = static_cast<CtlMotionNode*>(item);
    EstimateRecord& r = Record();
    if (++r.progressCalls % kProgressEvery == 0 && node != nullptr && node->block != nullptr) {
      ShowLine(r, node->block->lineMarker.lineIndex);
    }
    if (r.progress.cancelled) ctl_set_status_code(core, kCtlOperatorStop);
  }
  return ctl_call_type_handler(owner, item, phase);
}

std::unique_ptr<CtlHandlerTable> MakeEstimateTable() {
  auto table = std::make_unique<CtlHandlerTable>();
  table->fill(nullptr);
  CtlInterpreterLink& link = *ctl_services().interpreter;
  // Set data, sub-program sources (opened and closed again) and repeats run as in the run itself,
  // so that the estimate stops where the run stops and counts what the run executes.
  for (int type : {1, 2, 9, 10, 11, 12, 23, 27, 28, 29, 30, 45, 49, 53, 54, 63, 75, 76}) {
    (*table)[type] = link.DefaultHandler(type);
  }
  for (int type : {3, 4, 5, 6, 7, 32, 33, 34}) (*table)[type] = &EstimateMotion;
  for (int type : {kNcRefMove, kNcDigitiseMove}) (*table)[type] = &EstimateUncountedMove;
  (*table)[kNcSkipMove] = &EstimateSkipMove;
  (*table)[kNcLineMarker] = &EstimateProgress;
  return table;
}

// Estimate mode: verify with the estimate's handler table.
void EnterEstimateMode(CtlCore* core) {
  EstimateRecord& r = Record();
  core->statusWord.fetch_or(kStVerify | kStInternalRun);
  core->statusWord.fetch_and(~(kStOptionalStop | kStOptionalSkip | kStSingleStep));
  core->estimating.store(1);
  core->startLine = 0;
  {
    std::lock_guard<std::mutex> hold(r.lock);
    r.distance = 0;
    r.minutes = 0;
    r.lastReport.clear();
  }
  r.adder.Begin();
  r.atKnown = false;
  r.savedHandlers = std::move(core->handlers);
  core->handlers = MakeEstimateTable();
  if (core->expanders) {
    r.savedExpand32 = (*core->expanders)[kNcRefReturn];
    (*core->expanders)[kNcRefReturn] = nullptr;
    // Arcs the run cuts into segments pass whole: the estimate adds their segments up without
    // making a block of each. Not on four axes, where the interpretation changes the segments'
    // feeds.
    r.arcsWhole = core->axisCount < 4;
    if (r.arcsWhole) {
      for (int i = 0; i < 2; ++i) {
        const int type = i == 0 ? kNcArcCw : kNcArcCcw;
        r.savedArcExpand[i] = (*core->expanders)[type];
        (*core->expanders)[type] = nullptr;
      }
    }
  }
  r.totalLines = core->textSource != nullptr ? TextSource_GetLineCount(core->textSource) : 0;
  r.progressCalls = 0;
  r.lastPercent = -1;
  r.callsSinceLook = 0;
  RegisterRunStrings();
  ProgressStatusBegin(FindResString(8471), 0, r.progress);
  // The handler updates the box from the run thread, which must not pump the UI's messages.
  r.progress.pumpMessages = false;
  r.progress.cancelAllowed = true;
  r.core = core;
  r.active = true;
}

void EstimateEnd(CtlCore* core, bool stopped, void* data) {
  (void)stopped;
  EstimateRecord& r = Record();
  auto* document = static_cast<CtlRunDocument*>(data);
  const EstimateSums sums = r.adder.End();
  {
    std::lock_guard<std::mutex> hold(r.lock);
    r.minutes = sums.minutes;
    r.distance = sums.distance;
  }
  core->statusWord.fetch_and(~(kStVerify | kStInternalRun));
  core->estimating.store(0);
  if (r.savedHandlers) core->handlers = std::move(r.savedHandlers);
  if (core->expanders) {
    (*core->expanders)[kNcRefReturn] = r.savedExpand32;
    if (r.arcsWhole) {
      (*core->expanders)[kNcArcCw] = r.savedArcExpand[0];
      (*core->expanders)[kNcArcCcw] = r.savedArcExpand[1];
    }
  }
  r.savedExpand32 = nullptr;
  r.arcsWhole = false;
  ProgressStatusEnd(r.progress);
  const int code = ctl_status_code(core);
  if (code == kCtlNone || code == kCtlNormalStop) {
    const CtlEstimate totals = ctl_estimate_totals();
    std::string report = ctl_estimate_report(totals.minutes, totals.distance, core->units == 1);
    {
      std::lock_guard<std::mutex> hold(r.lock);
      r.lastReport = report;
    }
    MessageBoxRequest request;
    request.text = report;
    request.icon = MbIcon::Information;
    GetUiPort().MessageBox(request);
  }
  ctl_run_host().SetStatusBarText(nullptr);
  if (document != nullptr) {
    document->SetRunLock(false);
    if (code != kCtlNone && code != kCtlNormalStop) {
      document->ShowStopLine(core->stopLine, core->stopColumn > 0 ? core->stopColumn - 1 : 0);
    }
  }
  ctl_set_status_code(core, kCtlNone);
  r.core = nullptr;
  r.active = false;
}

}  // namespace

std::string ctl_estimate_report(double minutes, double distanceInch, bool metric) {
  RegisterRunStrings();
  // Any duration formats: none (or not a number) as 0; more hours than the field holds as its
  // largest value, to the last second.
  constexpr double kMostSeconds = 2147483647.0 * 3600.0 + 3599.0;
  double seconds = minutes * 60.0;
  if (!(seconds > 0)) seconds = 0;
  if (seconds > kMostSeconds) seconds = kMostSeconds;
  const long long total = static_cast<long long>(seconds);
  const int hours = static_cast<int>(total / 3600);
  const int mins = static_cast<int>((total / 60) % 60);
  const int secs = static_cast<int>(total % 60);
  char time[128];
  std::snprintf(time, sizeof time, FindResString(8472), hours, mins, secs);
  char distance[128];
  std::snprintf(distance, sizeof distance, FindResString(8473),
                FindResString(metric ? 8337 : 8336), metric ? distanceInch * 25.4 : distanceInch);
  return std::string(time) + "\n" + distance;
}

CtlEstimate ctl_estimate_totals() {
  EstimateRecord& r = Record();
  std::lock_guard<std::mutex> hold(r.lock);
  return CtlEstimate{r.distance, r.minutes};
}

std::string ctl_last_estimate_report() {
  EstimateRecord& r = Record();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.lastReport;
}

bool ctl_estimate_look(CtlCore* core, int line) {
  (void)core;
  EstimateRecord& r = Record();
  if (!r.active) return false;
  ShowLine(r, line - 1);
  return r.progress.cancelled;
}

void ctl_estimate_runtime(CtlCore* core, CtlRunDocument* document) {
  EstimateRecord& r = Record();
  if (r.active) return;
  if (document != nullptr) document->SetRunLock(true);
  core->statusWord.fetch_or(kStInternalRun);
  EnterEstimateMode(core);
  const std::string name = document != nullptr ? document->GetTitle() : std::string();
  char text[512];
  std::snprintf(text, sizeof text, FindResString(2207), name.c_str());
  ctl_run_host().SetStatusBarText(text);
  if (!ctl_run_start(core, &EstimateEnd, document)) EstimateEnd(core, true, document);
}

}  // namespace veld
