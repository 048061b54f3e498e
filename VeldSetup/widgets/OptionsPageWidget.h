#pragma once
// The Options page's widget and the "Reinstall Options" dialog over their models.
class CPropOptions;
class CDlgReinstall;
class QWidget;

namespace vm::ui {
class PropertySheet;
}

// Adds the page to the sheet window.
QWidget* MakeOptionsPage(vm::ui::PropertySheet& window, CPropOptions& page);
// Shows the dialog modally; the modal result.
int RunReinstallWidget(CDlgReinstall& dialog);
