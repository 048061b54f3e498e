#pragma once
// The program's UI port: the toolkit port, with the running program's value requests asked
// through the "Input Value" dialog, which closes by itself when the program stops. A run from the
// command line with no display writes its message boxes to a stream instead, since nobody could
// answer them, and takes their default answers.
#include <cstdio>

#include "VELDMARK/shell/port/QtUiPort.h"

class VeldmarkUiPort : public veld::QtUiPort {
 public:
  bool InputValue(const veld::ValuePromptRequest& request, double& value) override;
  int MessageBox(const veld::MessageBoxRequest& request) override;
  // Message boxes go to `out` (not owned; null: shown as usual).
  void WriteBoxesTo(std::FILE* out) { boxesTo_ = out; }

 private:
  std::FILE* boxesTo_ = nullptr;
};
