#pragma once
// The delayed progress box: it appears only once 1000 ms have passed since the begin and only
// while the percentage is at most 80, so short waits never flash a box. The caller sets the
// record's cancel-allowed flag and reads its cancelled flag.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "VELDMARK/core/UiPort.h"

struct ProgressStatusRecord {
  std::uint32_t startTick = 0;
  std::uint32_t showTime = 0;  // start + 1000 ms; 0: show at the next update
  bool shown = false;
  std::function<void(ProgressStatusRecord&)> callback;  // called on every update
  int lastPercent = -1;
  bool cancelled = false;
  std::string message;
  std::unique_ptr<veld::ProgressBox> box;
  bool pumpMessages = true;
  bool cancelAllowed = false;
};

// Clears the record and starts the delay. The second argument has no effect.
void ProgressStatusBegin(const char* message, int unused, ProgressStatusRecord& record,
                         std::function<void(ProgressStatusRecord&)> callback = {});
void ProgressStatusUpdate(ProgressStatusRecord& record, int percent);
// Shows the box at once.
void ProgressStatusShowNow(ProgressStatusRecord& record);
void ProgressStatusEnd(ProgressStatusRecord& record);
