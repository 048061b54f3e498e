#pragma once
// Saves what a window shows as a PNG picture (works under the offscreen platform too).
#include <string>

class QWidget;

namespace vm::ui {

bool SaveWindowPicture(QWidget* window, const std::string& pngPath);

}  // namespace vm::ui
