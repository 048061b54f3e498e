#pragma once
// The value prompt: a text, one number field with its limits, OK and Cancel.
#include "platform/ui/DialogModel.h"

#include <string>

namespace vm::ui {

class ValuePromptModel : public DialogModel {
 public:
  static constexpr int kPromptId = 100;
  static constexpr int kValueId = 101;

  std::string prompt;
  double minimum = 0;
  double maximum = 0;  // no limits unless minimum < maximum
  double value = 0;

 protected:
  void DoDataExchange(DataExchange& dx) override;
};

// A file chooser filter as the programs write it ("Text (*.txt)|*.txt;*.log|All|*.*|") in the
// toolkit's form ("Text (*.txt) (*.txt *.log);;All (*.*)"). A bare pattern stays a pattern.
std::string ToToolkitFilter(const std::string& filter);

// The chosen save name with the default extension added when the name has none.
std::string WithDefaultExtension(const std::string& path, const std::string& extension);

}  // namespace vm::ui
