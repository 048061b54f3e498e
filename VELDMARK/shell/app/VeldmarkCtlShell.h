#pragma once
// What the core asks of the program's windows: indicator images for the input and output bars,
// bitmap resources, the one-time notice that jogging needs a homed machine, and the message
// bar's texts and pause prompt.
#include <atomic>

#include "VELDMARK/core/CtlServices.h"

class VeldmarkCtlShell : public veld::CtlShell {
 public:
  int AddIndicatorImage(bool output, const char* fileName, int resourceId, int* firstIndex) override;
  bool HasBitmapResource(int resourceId) override;
  void ResetHomingWarning() override;
  // Posts the notice to the main window once until it is re-armed; any thread.
  void RequestHomingWarning() override;
  // Through the process's message bar (any thread).
  void ShowStatusMessage(veld::CtlCore* core, const char* text, int kind) override;
  bool EnterPause(veld::CtlCore* core, const char* text) override;
  // Asks the process's message bar (1241) and posts the chain to it (1242).
  std::shared_ptr<std::atomic<int>> RequestChain(const std::string& fileName) override;

 private:
  std::atomic<bool> homingWarned_{false};
};
