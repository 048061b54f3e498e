#pragma once
// File > Print, Print Preview and Print Setup of the active program. The preview puts the frame
// into its print preview mode while it is open.
#include <functional>

class QMenu;

namespace vm::ui {
class MainFrame;
}

struct NcPrintPreviewMode {
  std::function<void(int pages)> enter;
  std::function<void()> leave;
};

void InstallNcDocPrintCommands(vm::ui::MainFrame& frame, QMenu* file, NcPrintPreviewMode mode);
