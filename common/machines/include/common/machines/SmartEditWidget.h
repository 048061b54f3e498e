#pragma once
// Forwards a line edit's notifications to its numeric-field site: every change the operator
// makes (EN_CHANGE) and the loss of focus (EN_KILLFOCUS).
class QLineEdit;
class QWidget;
class CSmartEditSite;
namespace vm::ui {
class Dialog;
}

void ConnectSmartEdit(QLineEdit* edit, CSmartEditSite& site, int id);
// A numeric field: a right-aligned line edit of the dialog, bound to the identifier and connected
// to the site.
QLineEdit* MakeSmartEdit(vm::ui::Dialog& dialog, CSmartEditSite& site, int id);
// Hides the controls the site's axis labelling hides, looking them up in the dialog.
void ConnectSmartEditHider(CSmartEditSite& site, QWidget* dialog);
