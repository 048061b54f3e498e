#pragma once
// The widget dialogs of Tandrel: "Delete Machine Configuration" over its model, and the About box.
#include "Tandrel/DlgDeleteMachine.h"

class QWidget;

namespace tandrel {

// Runs the dialog modally over the model; kIdOk or kIdCancel.
int RunDeleteMachineDialog(CDlgDeleteMachine& dialog, QWidget* parent);

// Dialog 100 "About Tandrel": the program's icon, "Tandrel Version 2.0" and OK.
void RunAboutBox(QWidget* parent);

}  // namespace tandrel
