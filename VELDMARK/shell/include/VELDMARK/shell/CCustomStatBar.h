#pragma once
// The main frame's status bar as VELDMARK uses it: the panes with a tool-tip string each (the
// pane id's own string when the table has none) and double clicks that send a pane's command
// to the main window (Homed: Set/Check Home, line and count: Goto Line, LOCK: Lock).
#include <string>
#include <utility>
#include <vector>

#include "VELDMARK/shell/StatPaneTable.h"
#include "platform/ui/Frame.h"

class CCustomStatBar {
 public:
  explicit CCustomStatBar(vm::ui::MainFrame& frame);

  // Sets the panes and remembers the tool-tip table (pairs of pane id and string id); 1, or 0
  // when there are no panes.
  int SetIndicatorsEx(const std::vector<vm::ui::MainFrame::PaneLayout>& panes,
                      const std::vector<std::pair<int, int>>& tips);
  // The id of the pane under the point (status-bar coordinates) and its index; -1 when none.
  int HitTestPane(int x, int y, int* index) const;
  // The tool tip of a pane: the part of its string after the first line break (the whole string
  // when it has none); empty when there is no string.
  std::string PaneToolTip(int paneId) const;
  // A double click on pane `index`: its command goes to the main window; the command, or 0.
  int OnDoubleClick(int index);
  const StatPaneTable& Table() const { return table_; }

 private:
  vm::ui::MainFrame& frame_;
  StatPaneTable table_;
};
