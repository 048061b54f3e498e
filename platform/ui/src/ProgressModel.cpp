/*
 * Decides when a progress display should appear: after a delay, and only if the work is not yet
 * too far along.
 */
#include "platform/ui/ProgressModel.h"

#include <algorithm>

namespace vm::ui {

void DelayedProgress::Begin(std::string text, std::uint32_t nowMs) {
  text_ = std::move(text);
  showAt_ = nowMs + kShowDelayMs;
  percent_ = 0;
  running_ = true;
  shown_ = false;
  cancelAllowed_ = false;
  cancelled_ = false;
}

bool DelayedProgress::Update(int percent, std::uint32_t nowMs) {
  percent_ = std::clamp(percent, 0, 100);
  if (!running_) return false;
  // Tick counts wrap: compare the signed distance, not the values.
  bool due = static_cast<std::int32_t>(nowMs - showAt_) >= 0;
  // Once set, shown_ holds until the next Begin, even when the percentage passes the limit.
  if (!shown_ && due && percent_ <= kShowLimitPercent) shown_ = true;
  return shown_;
}

}  // namespace vm::ui
