// The control information text of the controller details dialog.

#include "VELDMARK/realctl/TvxCtlControlInfo.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ControllerRecords.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/SpindleTracker.h"

namespace veld {

namespace control_info {

// Axis letters by logical axis.
constexpr char kAxisLetters[] = "XYZABCUV";

}  // namespace control_info

// Appends to the caller's text and leaves what it already holds, so a caller that wants a fresh
// report clears it first. Lines are joined with \r\n, and the last one has no line end.
void tvx_ctl_control_info(CtlCore* core, CTVX* tvx, std::string& text) {
  char line[160];
  text += "VELDMARK Control\r\n";
  const bool changerReady = ctl_services().tooling->IsReadyForRun(core->atc);
  std::snprintf(line, sizeof line, "Number of Axes: %d\r\nTool Changer: %s\r\n", static_cast<int>(core->axisCount),
                changerReady ? "Enabled" : "Disabled");
  text += line;

  const std::int32_t compensated = tvx->m_iPrecisionAxes;
  // Only the low eight bits count, one per logical axis. A value of 0x05 has bits 0 and 2 set and
  // lists "X Z ".
  if ((compensated & 0xFF) == 0) {
    text += "Leadscrew Comp Not Active";
  } else {
    text += "Leadscrew Comp Active On Axes: ";
    for (int i = 0; i < 8; ++i) {
      if (compensated & (1 << i)) {
        text += control_info::kAxisLetters[i];
        text += ' ';
      }
    }
  }

  std::snprintf(line, sizeof line, "\r\nFirmware Version: %d", static_cast<int>(tvx->GetControllerVersion(0)));
  text += line;
  text += "\r\n";
  // The version arrives in hundredths, and %g drops trailing zeros, so 250 reads 2.5.
  std::snprintf(line, sizeof line, "Support App Version: %g",
                static_cast<double>(tvx->GetControllerVersion(4)) / 100.0);
  text += line;

  ControllerProdInfo info;
  {
    // The manager's section is held just for the wrapper call; the text is built after it is
    // released.
    std::lock_guard hold(tvx->GetTVXCritSection());
    if (ITVXWrapper* w = tvx->Wrapper()) tvx->CheckResult(w->getControllerProdInfo(&info));
  }
  // strnlen stops at the field's size, so a name that fills the field without a terminating zero
  // is not read past its end.
  std::string product(info.type, strnlen(info.type, sizeof info.type));
  if (product.empty()) product.assign(info.description, strnlen(info.description, sizeof info.description));
  text += "\r\n";
  text += "Interface Card: " + (product.empty() ? std::string("<unknown>") : product);
  text += tvx->m_strDetail;
  text += "\r\nDiag: ";
  text += GetSpindleTracker().DiagCode();
}

}  // namespace veld
