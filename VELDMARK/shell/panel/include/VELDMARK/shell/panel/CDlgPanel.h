#pragma once
// The operator panel: a picture dialog with Stop, Cycle Start and Feed Hold, the program
// options Optional Skip, Optional Stop and Single Step, and the feed-rate and spindle-speed
// override knobs; CPanelBar is its docking bar (id 59404).
#include <functional>
#include <map>
#include <string>

#include <QPointer>

#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/widgets/CDockFloat.h"
#include "VELDMARK/widgets/CODCheckBox.h"
#include "VELDMARK/widgets/CScenicDialog.h"
#include "VELDMARK/shell/panel/CRotaryWnd.h"

namespace veld {
struct CtlCore;
}

inline constexpr int kPanelTemplate = 175;
inline constexpr int kPanelBarId = 59404;
inline constexpr int kPanelBackground = 260;
inline constexpr int kIdStop = 1027;
inline constexpr int kIdCycleStart = 1051;
inline constexpr int kIdFeedHold = 1052;
inline constexpr int kIdOptSkip = 1053;
inline constexpr int kIdOptStop = 1054;
inline constexpr int kIdSingleStep = 1055;
inline constexpr int kIdDryRun = 1056;
inline constexpr int kIdFeedKnob = 1085;
inline constexpr int kIdSpindleKnob = 1087;
inline constexpr int kCmdPanelDockable = 32883;
inline constexpr int kCmdPanelHide = 32869;

class CDlgPanel : public CScenicDialog {
 public:
  CDlgPanel(veld::CtlCore* core, QWidget* parent = nullptr);

  // Makes the panel's controls (template 175) and initialises them; true when it worked.
  bool Create();
  // Mirrors the core: lit buttons, the knobs' values and their enabled state.
  void UpdatePanel();

  bool OnCommand(int id) override;
  // Escape gives the focus back to the main window; the panel stays.
  void OnCancel() override;
  // The string of the control's id (32864 for the panel itself); "???" without an id.
  int GetToolTipText(QWidget* control, std::string& text) override;

  CFeedrateRotary* FeedKnob() const { return feed_; }
  CSpindleRotary* SpindleKnob() const { return spindle_; }
  CODCheckBox* Button(int id) const;
  // Whether Shift is held (Cycle Start then verifies); the keyboard's state unless replaced.
  void SetShiftSource(std::function<bool()> shift) { shift_ = std::move(shift); }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  veld::CtlCore* core_;
  CFeedrateRotary* feed_ = nullptr;
  CSpindleRotary* spindle_ = nullptr;
  std::function<bool()> shift_;
  // The buttons found so far by id: the idle pass asks for them twice a second, and a search
  // walks every control of the panel.
  mutable std::map<int, QPointer<CODCheckBox>> buttons_;
};

class CPanelBar : public CDockFloat {
 public:
  explicit CPanelBar(CMainFrame& frame);
  // Makes the panel and puts it in the bar; 1, or 0 (the panel is deleted) when the bar cannot be
  // made.
  int CreatePanel(CMainFrame& frame);
  CDlgPanel* Panel() const { return panel_; }

 private:
  CDlgPanel* panel_ = nullptr;
};
