#pragma once
// The jog windows: the jog panel CDlgJog in its bar CJogBar ("Jog Control", 59403), the widget
// dialogs of "Jog Settings" and of the modal jog dialogs, and "Tool Height Sensor Setup".
#include <memory>

#include "VELDMARK/widgets/CDockFloat.h"
#include "VELDMARK/widgets/CScenicDialog.h"
#include "VELDMARK/tooling/jog/JogDialogs.h"
#include "VELDMARK/tooling/jog/JogPanel.h"

class QLabel;
class QTimer;

namespace veld {

class CJogMonitor;

inline constexpr int kJogBarId = 59403;
inline constexpr int kJogTemplate = 151;
inline constexpr int kIdcKeyPad = 1062;

class CDlgJog : public CScenicDialog, private JogPanelView {
 public:
  CDlgJog(CtlCore* core, CJogMonitor* monitor, QWidget* parent = nullptr);
  ~CDlgJog() override;
  // Makes the controls of template 151, loads the settings and hooks the keyboard; true when it
  // worked.
  bool Create();
  JogPanel& Panel() { return panel_; }
  bool OnCommand(int id) override;
  void OnCancel() override;
  int GetToolTipText(QWidget* control, std::string& text) override;
  // "Jog Settings" over the panel; the dialog's result.
  int EditJogSettings();
  // The buttons follow the panel's modes.
  void ShowState() override;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  bool HasFocus() override;
  void TakeFocus() override;
  void FocusMainWindow() override;
  void StartTimer() override;
  void KillTimer() override;
  void PostPoll() override;
  void PostKeyEvent(int code, int kind) override;
  void PostCommand(int id) override;
  bool JogKeyHeld() override;

  JogPanel panel_;
  int hook_ = 0;
};

class CJogBar : public CDockFloat {
 public:
  explicit CJogBar(vm::ui::MainFrame& frame);
  ~CJogBar() override;
  // Makes the panel over the core, puts it in the bar and titles the bar "Jog Control"; 1, or 0
  // (the panel is deleted) when the bar cannot be made.
  int CreateJogDialog(vm::ui::MainFrame& frame, CtlCore* core);
  CDlgJog* Dialog() const { return dialog_; }

 private:
  std::unique_ptr<CJogMonitor> monitor_;
  CDlgJog* dialog_ = nullptr;
};

// Runs a modal jog dialog in its window (timer, keys, arrows, speeds); the dialog's result.
int RunJogModalDialog(CDlgJogModalBase& dialog, QWidget* parent);
// "Jog Axes To Resume Position" over the jog panel (null: its speeds from the profile); true when
// the operator pressed "C&ontinue".
bool RunJogToResumePosition(CtlCore* core, JogPanel* panel, const double resume[4], QWidget* parent);
// Caps Lock as the program's keyboard hooks have seen it toggle: the simulated tool-height sensor.
bool JogCapsLockState();
// The widget dialog of "Jog Settings".
int RunJogSettingsDialog(CDlgJogSet& dialog, QWidget* parent);

}  // namespace veld
