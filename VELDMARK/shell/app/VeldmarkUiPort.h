#pragma once
// The program's UI port: the toolkit port, with the running program's value requests asked
// through the "Input Value" dialog, which closes by itself when the program stops.
#include "VELDMARK/shell/port/QtUiPort.h"

class VeldmarkUiPort : public veld::QtUiPort {
 public:
  bool InputValue(const veld::ValuePromptRequest& request, double& value) override;
};
