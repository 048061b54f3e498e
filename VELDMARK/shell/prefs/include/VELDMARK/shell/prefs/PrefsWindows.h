#pragma once
// The windows of the Preferences sheet and the password dialogs, over their models.
#include <memory>

#include "VELDMARK/shell/prefs/PasswordDialogs.h"
#include "VELDMARK/shell/prefs/PrefsSheet.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/PropertySheet.h"

class QWidget;

std::unique_ptr<vm::ui::Dialog> MakeEnterPasswordDialog(CDlgEnterPassword& model, QWidget* parent);
std::unique_ptr<vm::ui::Dialog> MakeSetPasswordDialog(CDlgSetPassword& model, QWidget* parent);
// The sheet window with a page widget for each of the model's pages.
std::unique_ptr<vm::ui::PropertySheet> MakePrefsSheet(CDlgPrefs& sheet, QWidget* parent);

// The password dialogs as the program shows them: modal on the active window.
class WindowPasswordDialogs : public PasswordDialogHost {
 public:
  bool ShowEnterPassword(CDlgEnterPassword& dialog) override;
  bool ShowSetPassword(CDlgSetPassword& dialog) override;
};

// Runs the sheet modally on the active window, opened on startPage: true on OK.
bool ShowPrefsSheet(CDlgPrefs& sheet, int startPage);
