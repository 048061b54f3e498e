#pragma once
// Saves what a window shows as a PNG picture, with the windows it owns that are up over it (a
// message box, a dialog) where they stand (works under the offscreen platform too).
#include <string>

class QWidget;

namespace vm::ui {

bool SaveWindowPicture(QWidget* window, const std::string& pngPath);

}  // namespace vm::ui
