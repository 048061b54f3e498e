/*
 * Watches the control core and tells the registered displays what has changed. Refresh drives it:
 * displays listening in the current mode refresh themselves, then DetectChanges compares the core
 * with the cached values and reports the differences. AddDisplay and SetRunMode set force_, which
 * makes the next Refresh report everything. One recursive lock guards all this, so a display may
 * ask for the mode from inside a callback, but it must not add or remove displays there, because
 * the loops are walking the list.
 */
#include "VELDMARK/widgets/InfoManager.h"

#include <algorithm>
#include <string>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/TextSource.h"

void CInfoManager::AddDisplay(veld::CtlCore* core, CInfoDisplay* display) {
  if (display == nullptr) return;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // The pointer is stored and not owned: whoever added the display must remove it before
  // destroying it.
  displays_.push_back(display);
  display->EnterMode(core, mode_);
  force_ = true;
}

bool CInfoManager::RemoveDisplay(CInfoDisplay* display) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  auto it = std::find(displays_.begin(), displays_.end(), display);
  if (it == displays_.end()) return false;
  displays_.erase(it);
  return true;
}

void CInfoManager::SetRunMode(veld::CtlCore* core, int mode) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (CInfoDisplay* d : displays_) {
    // The old mode is still in mode_ here. Every listener leaves it before any display enters the
    // new one, and EnterMode goes to all displays, listening or not.
    if (d->ListensIn(mode_)) d->LeaveMode(core, mode_);
  }
  for (CInfoDisplay* d : displays_) d->EnterMode(core, mode);
  mode_ = mode;
  force_ = true;
}

int CInfoManager::GetRunMode() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return mode_;
}

std::size_t CInfoManager::DisplayCount() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return displays_.size();
}

void CInfoManager::Refresh(veld::CtlCore* core) {
  if (core == nullptr) return;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (CInfoDisplay* d : displays_) {
    if (d->ListensIn(mode_)) d->Refresh(core);
  }
  DetectChanges(core, force_);
  force_ = false;
}

void CInfoManager::DetectChanges(veld::CtlCore* core, bool force) {
  if (core == nullptr) return;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Stores the new value and says whether it differed, so each value is compared once per pass.
  const auto take = [](auto& cache, auto value) {
    if (cache == value) return false;
    cache = value;
    return true;
  };
  const bool toolChanged = take(tool_, static_cast<int>(core->currentTool));
  // The core keeps no pass marker of its own: passes are counted as program repeats.
  const bool passCountChanged = take(pass_, static_cast<int>(core->passes.count));
  const bool passMarkerChanged = take(passMarker_, 0);
  // Both results are taken before the ||, which would otherwise skip the second comparison and
  // leave its cache old.
  const bool passChanged = passCountChanged || passMarkerChanged;
  const bool lineChanged = take(line_, static_cast<int>(core->stopLine));
  // A pushed sub-program source grows while it is read (-1): the last count stays.
  bool countChanged = false;
  if (core->textSource != nullptr && core->textSource->lineCount >= 0) {
    countChanged = take(lineCount_, static_cast<int>(core->textSource->lineCount));
  }
  const bool coordChanged = take(coordSys_, static_cast<int>(core->currentCoordSys));

  bool feedChanged = false;
  const auto takeFeed = [this, &feedChanged](double value) {
    // Coming out of a rapid counts as a change even at the same feed: 10, then a rapid, then 10
    // again is reported with rapid_ back at 0.
    if (rapid_ != 0 || value != feed_) {
      rapid_ = 0;
      feed_ = value;
      feedChanged = true;
    }
  };
  const veld::CtlActiveBlock block = veld::ctl_active_block(core);
  const std::uint32_t status = veld::ctl_status(core);
  if (block.type != 0) {
    if (block.type == 4) {
      // feed_ keeps its last value through a rapid; only the flag changes.
      if (rapid_ == 0) {
        rapid_ = 1;
        feedChanged = true;
      }
    } else if (block.hasFeed) {
      takeFeed(block.feed);
    }
  } else if ((status & veld::kStRunning) == 0 ||
             ((status & veld::kStPaused) != 0 && (status & veld::kStFeedholdPaused) == 0 &&
              (core->capabilities.load() & veld::kCapJogWhilePaused) != 0)) {
    takeFeed(core->feeds.linearFeed);
  }
  // A machine without a maximum (0) shows the value as it is.
  double feedShown = core->feeds.maxFeed > 0 ? std::min(feed_, core->feeds.maxFeed) : feed_;
  // The limit is applied before the conversion, as both values are in the core's unit. A feed of
  // 200 with a maximum of 150 shows as 150 * 25.4 = 3810.
  if (core->units != 0) feedShown *= 25.4;
  const bool speedChanged = take(speed_, core->spindleSpeed);
  const double speedShown = core->maxSpindleSpeed > 0 ? std::min(speed_, core->maxSpindleSpeed) : speed_;

  const std::string program = core->textSource != nullptr ? core->textSource->programName : std::string();
  for (CInfoDisplay* d : displays_) {
    // Changes are not kept for a display that is not listening; the forced report after a mode
    // change brings it up to date.
    if (!d->ListensIn(mode_)) continue;
    if (toolChanged || force) d->ToolChanged(tool_);
    if (passChanged || force) d->PassChanged(pass_, passMarker_, 0);
    if (lineChanged || force) d->LineChanged(line_);
    if (countChanged || force) d->LineCountChanged(lineCount_);
    if (coordChanged || force) d->CoordSysChanged(coordSys_);
    if (countChanged || force) d->SourceChanged(program.c_str());
    if (feedChanged || force) d->FeedChanged(feedShown, rapid_);
    if (speedChanged || force) d->SpindleChanged(speedShown);
  }
}
