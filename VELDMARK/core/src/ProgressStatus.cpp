/*
 * Runs a progress box that appears only once a job has lasted a while. Begin resets the record and
 * sets the due tick; Update opens the box when due, feeds it, runs the callback and notes a stop
 * press in the record, where the caller must look for it. End destroys the box.
 */
#include "VELDMARK/core/ProgressStatus.h"

#include "VELDMARK/core/ProfileHelpers.h"
#include "platform/sys/Clock.h"

void ProgressStatusBegin(const char* message, int, ProgressStatusRecord& record,
                         std::function<void(ProgressStatusRecord&)> callback) {
  record.box.reset();
  record = ProgressStatusRecord{};
  record.startTick = vm::sys::TickCount();
  record.showTime = record.startTick + 1000;
  // If the sum wraps to exactly 0, Update would open the box at once instead of after 1000 ticks.
  if (record.showTime == 0) {
    record.showTime = 1;  // 0 means "at once"
  }
  record.message = message == nullptr ? "" : message;
  record.callback = std::move(callback);
  record.pumpMessages = true;
  record.cancelAllowed = false;
}

void ProgressStatusUpdate(ProgressStatusRecord& record, int percent) {
  veld::UiPort& port = veld::GetUiPort();
  if (!record.shown) {
    const bool due = record.showTime == 0 || TickIsAfter(vm::sys::TickCount(), record.showTime);
    // A box not yet open stays away above 80 percent even when due; at 80 it can still open.
    if (percent > 80 || !due) {
      return;
    }
    record.box = port.CreateProgressBox(record.message, record.cancelAllowed);
    record.shown = record.box != nullptr;
    if (!record.shown) {
      return;
    }
  }
  if (percent != record.lastPercent) {
    record.box->SetPercent(percent);
    record.lastPercent = percent;
  }
  if (record.callback) {
    record.callback(record);
  }
  if (record.pumpMessages) {
    port.PumpMessages();
  }
  if (record.box->StopPressed()) {
    record.cancelled = true;
  } else {
    record.box->SetCancelVisible(record.cancelAllowed);
  }
}

void ProgressStatusShowNow(ProgressStatusRecord& record) {
  record.showTime = 0;
  ProgressStatusUpdate(record, 0);
}

void ProgressStatusEnd(ProgressStatusRecord& record) {
  if (record.shown) {
    record.box.reset();
    record.shown = false;
  }
}
