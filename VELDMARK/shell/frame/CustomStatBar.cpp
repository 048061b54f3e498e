/*
 * Lays out the frame's status bar panes with their tool tips, and turns a double click on a pane
 * into the command that belongs to its position.
 */
#include "VELDMARK/core/ResStrings.h"

#include "VELDMARK/shell/CCustomStatBar.h"

CCustomStatBar::CCustomStatBar(vm::ui::MainFrame& frame) : frame_(frame) {
  frame_.OnPaneDoubleClick([this](int index) { OnDoubleClick(index); });
}

int CCustomStatBar::SetIndicatorsEx(const std::vector<vm::ui::MainFrame::PaneLayout>& panes,
                                    const std::vector<std::pair<int, int>>& tips) {
  if (panes.empty()) return 0;
  frame_.SetIndicators(panes);
  table_.SetTips(tips);
  for (const vm::ui::MainFrame::PaneLayout& pane : panes) {
    // PaneIndex and PaneToolTip depend on the layout and the tip table set just above, so this
    // loop has to come last.
    frame_.SetPaneTip(frame_.PaneIndex(pane.id), PaneToolTip(pane.id));
  }
  return 1;
}

int CCustomStatBar::HitTestPane(int x, int y, int* index) const {
  const int id = frame_.HitTestPane(x, y);
  if (index != nullptr) *index = id == -1 ? -1 : frame_.PaneIndex(id);
  return id;
}

std::string CCustomStatBar::PaneToolTip(int paneId) const {
  const char* text = FindResString(table_.TipStringId(paneId));
  if (text == nullptr) return {};
  std::string tip = text;
  // The tip follows the line break: "Indicates whether Caps Lock is on\nCaps Lock" gives "Caps
  // Lock". A string without a break is used whole.
  if (const auto cut = tip.find('\n'); cut != std::string::npos) tip = tip.substr(cut + 1);
  return tip;
}

int CCustomStatBar::OnDoubleClick(int index) {
  const int command = StatPaneTable::DoubleClickCommand(index);
  if (command != 0) vm::ui::SendMessage(frame_.Handle(), vm::ui::kMsgCommand, static_cast<vm::ui::WParam>(command), 0);
  return command;
}
