#pragma once
// The tool windows' message boxes, through the application's UI port.
#include <string>

#include "VELDMARK/core/UiPort.h"

namespace veld {

inline int ToolBox(const std::string& text, MbButtons buttons = MbButtons::Ok, MbIcon icon = MbIcon::None,
                   int defaultButton = 0) {
  MessageBoxRequest request;
  request.text = text;
  request.buttons = buttons;
  request.icon = icon;
  request.defaultButton = defaultButton;
  return GetUiPort().MessageBox(request);
}

inline bool AskYes(const std::string& text, int defaultButton = 0) {
  return ToolBox(text, MbButtons::YesNo, MbIcon::Question, defaultButton) == IDYES;
}

}  // namespace veld
