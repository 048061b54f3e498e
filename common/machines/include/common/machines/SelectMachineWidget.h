#pragma once
// The drawn machine-selection dialog over CDlgSelectMachineCfg.
class QWidget;
class CDlgSelectMachineCfg;

// Shows the dialog modally; the modal result.
int RunSelectMachineWidget(CDlgSelectMachineCfg& model, QWidget* parent = nullptr);
// Makes the manager's selection show this widget (a program with a UI calls it once).
void InstallSelectMachineWidget();
