#pragma once
// The program's small dialogs on widgets: the splash window, the tip of the day, the about box,
// the controller details, the Save / Restore Defaults commands and the Preferences command.
#include <QDialog>

#include "VELDMARK/shell/SavedDefaults.h"
#include "VELDMARK/shell/doc/EditorFont.h"
#include "VELDMARK/shell/doc/Renumber.h"

namespace veld {
struct CtlCore;
}
class CDIBButton;
class CMainFrame;
class CQOVA32App;

// The splash window: one picture button over the whole window, centred on the desktop.
class CDlgCtlSplash : public QDialog {
 public:
  CDlgCtlSplash();
  CDIBButton* Picture() const { return picture_; }

 private:
  CDIBButton* picture_;
};

// The tip of the day, modal on parent.
void ShowTipOfTheDay(QWidget* parent);
void ShowAboutBox(veld::CtlCore* core, QWidget* parent);
// The controller details box with the text of the installed options.
void ShowControlDetailsBox(const char* text, QWidget* parent);

// The Preferences sheet (the command checks the user rights first), and the frame's Save Settings
// and Restore Settings commands.
void ShowPreferencesSheet(CQOVA32App& app, CMainFrame& frame);
void OnSaveSettingsCommand(CQOVA32App& app, CMainFrame& frame);
void OnRestoreSettingsCommand(CQOVA32App& app, CMainFrame& frame);

// The frame and the documents as the saved defaults see them.
class FrameDefaultsWindows : public DefaultsWindows {
 public:
  explicit FrameDefaultsWindows(CMainFrame& frame) : frame_(frame) {}
  bool SerializeLayout(const char* format, bool save) override;
  void ExchangeWindowSettings(bool save) override;
  void ScreenSize(int& cx, int& cy) override;
  void ReadDocumentSettings() override;
  void WriteDocumentSettings(bool apply) override;

 private:
  CMainFrame& frame_;
  RenumberSettings renumber_;
  EditorFont font_;
};
