#pragma once
// The status bar's tables: each pane's tool-tip string (the pane id itself when the table has
// no entry) and the command a double click on a pane index sends to the main window.
#include <utility>
#include <vector>

inline constexpr int kCmdSetCheckHome = 32855;
inline constexpr int kCmdGotoLine = 32832;
inline constexpr int kCmdLock = 32781;

class StatPaneTable {
 public:
  void SetTips(std::vector<std::pair<int, int>> paneToString) { tips_ = std::move(paneToString); }
  int TipStringId(int paneId) const {
    for (const auto& [pane, text] : tips_) {
      if (pane == paneId) return text;
    }
    return paneId;
  }
  // Index 1 (Homed) Set/Check Home, 4 (line and count) Goto Line, 5 (LOCK) Lock; 0 for others.
  static int DoubleClickCommand(int index) {
    switch (index) {
      case 1: return kCmdSetCheckHome;
      case 4: return kCmdGotoLine;
      case 5: return kCmdLock;
      default: return 0;
    }
  }

 private:
  std::vector<std::pair<int, int>> tips_;
};
