#pragma once
// The program's UI port: the toolkit port, with the running program's value requests asked
// through the "Input Value" dialog, which closes by itself when the program stops.
#include "platform/ui/QtUiPort.h"

class VeldmarkUiPort : public vm::ui::QtUiPort {
 public:
  bool InputValue(const veld::ValuePromptRequest& request, double& value) override;
};
