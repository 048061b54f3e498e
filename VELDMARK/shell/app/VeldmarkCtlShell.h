#pragma once
// What the core asks of the program's windows: indicator images for the input and output bars,
// bitmap resources, and the one-time notice that jogging needs a homed machine.
#include <atomic>

#include "VELDMARK/core/CtlServices.h"

class VeldmarkCtlShell : public veld::CtlShell {
 public:
  int AddIndicatorImage(bool output, const char* fileName, int resourceId, int* firstIndex) override;
  bool HasBitmapResource(int resourceId) override;
  void ResetHomingWarning() override;
  // Posts the notice to the main window once until it is re-armed; any thread.
  void RequestHomingWarning() override;

 private:
  std::atomic<bool> homingWarned_{false};
};
