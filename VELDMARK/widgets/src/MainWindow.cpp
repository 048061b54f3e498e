/*
 * Holds the program's one main frame pointer, null until SetTheMainWindow stores one.
 */
#include "VELDMARK/widgets/MainWindow.h"

namespace {

vm::ui::MainFrame*& MainWindowSlot() {
  static vm::ui::MainFrame* frame = nullptr;
  return frame;
}

}  // namespace

vm::ui::MainFrame* TheMainWindow() { return MainWindowSlot(); }

void SetTheMainWindow(vm::ui::MainFrame* frame) { MainWindowSlot() = frame; }
