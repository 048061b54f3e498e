#pragma once
// The modeless "Tool Height Sensor Setup" window over CDlgToolHeightProbe.
class QWidget;

namespace veld {

struct CtlCore;
class CDlgToolHeightProbe;

// Opens the window over parent; false when it cannot be made. While it is open the
// application's tool-window state flag (0x8) is set; the window clears it when it closes.
// setToolWindowFlag is told of both.
bool RunToolHeightProbeDialog(CtlCore* core, QWidget* parent, void (*setToolWindowFlag)(bool on));
// The open window's model, or null.
CDlgToolHeightProbe* OpenToolHeightProbe();

}  // namespace veld
