#pragma once
// Forwards a line edit's notifications to its numeric-field site: every change the operator
// makes (EN_CHANGE) and the loss of focus (EN_KILLFOCUS).
class QLineEdit;
class QWidget;
class CSmartEditSite;

void ConnectSmartEdit(QLineEdit* edit, CSmartEditSite& site, int id);
// Hides the controls the site's axis labelling hides, looking them up in the dialog.
void ConnectSmartEditHider(CSmartEditSite& site, QWidget* dialog);
