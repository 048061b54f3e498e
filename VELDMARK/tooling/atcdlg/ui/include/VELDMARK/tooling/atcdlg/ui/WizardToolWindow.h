#pragma once
// "Set Tool Offset", the tool setup wizard's window: modeless beside the main window, its ten
// pages over CWizardTool, the jog bar beside it on the jog pages.
#include <functional>
#include <string>

#include <QDialog>
#include <QPointer>

#include "VELDMARK/tooling/atcdlg/WizardTool.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;
class CDockFloat;

namespace veld {

class CListTools;

// What the window needs of the main frame.
struct WizardFrame {
  std::function<void(const std::string&)> setMessageText;
  std::function<CDockFloat*()> jogBar;
  // Makes the main window active and sends it "Activate Jog" (32826).
  std::function<void()> activateJog;
  std::function<bool()> zeroPosition;
  // The window is gone (the application's tool-window flag is cleared).
  std::function<void()> closed;
};

class CWizardToolWindow : public QDialog, private WizardHost {
 public:
  CWizardToolWindow(CtlCore* core, WizardFrame frame, QWidget* parent);
  ~CWizardToolWindow() override;
  CWizardTool& Wizard() { return m_wizard; }
  // Shows the page the wizard is on, with its buttons.
  void Show();

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // ---- WizardHost ----
  void SetMessageText(const std::string& text) override;
  void EnterJogPage() override;
  void LeaveJogPage() override;
  void ActivateWizard() override;
  bool ZeroPosition() override;
  void Beep() override;

  void CloseIfDone();

  CtlCore* m_pCore;
  WizardFrame m_frame;
  CWizardTool m_wizard;
  QStackedWidget* m_pages;
  QPushButton* m_back;
  QPushButton* m_next;
  QPushButton* m_finish;
  QPushButton* m_cancel;
  QPushButton* m_pageButtons[kWizPageCount] = {};
  QRadioButton* m_options[kWizPageCount][2] = {};
  CListTools* m_tools;
  QLabel* m_completeText;
  QLineEdit* m_length;
  QTimer* m_cycleTimer;
  QTimer* m_jogTimer;
  QPointer<CDockFloat> m_jogBar;
  bool m_bShowedBar = false;
  bool m_bFloatedBar = false;
};

// Opens the wizard modeless over the main window; the window deletes itself when it closes.
CWizardToolWindow* OpenToolWizard(CtlCore* core, WizardFrame frame, QWidget* mainWindow);

}  // namespace veld
