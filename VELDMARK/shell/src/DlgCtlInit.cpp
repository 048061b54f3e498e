/*
 * Retry and Simulate each end the dialog with their own id.
 */
#include "VELDMARK/shell/DlgCtlInit.h"

CDlgCtlInit::CDlgCtlInit() {
  MapCommand(kResultRetry, [this] { EndDialog(kResultRetry); });
  MapCommand(kResultSimulate, [this] { EndDialog(kResultSimulate); });
}
