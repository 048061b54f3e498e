#pragma once
// Run settings (dialog 132, "Run Settings"): eight check boxes, each mirroring a bit of the
// core's status word.
#include <cstdint>
#include <functional>

#include "platform/ui/DialogModel.h"

namespace veld {

struct CtlCore;

class CDlgRunSet : public vm::ui::DialogModel {
 public:
  int m_bEnableSubprograms = 0;     // 1009, 0x400
  int m_bSingleStep = 0;            // 1008, 0x2
  int m_bVerifyWhileRunning = 0;    // 1015, 0x800
  int m_bArcCentersIncremental = 0; // 1142, 0x20000000 clear
  int m_bOptionalStop = 0;          // 1011, 0x10
  int m_bOptionalSkip = 0;          // 1010, 0x8
  int m_bRestoreUnits = 0;          // 1144, 0x80000
  int m_bWarningsAsErrors = 0;      // 1143, 0x100000

  void LoadFrom(std::uint32_t statusWord);
  // Applies every box through ctl_set_status_flag in the order 0x400, 0x2, 0x8, 0x10, 0x800,
  // 0x20000000, 0x100000, 0x80000.
  void ApplyTo(CtlCore* core) const;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;
};

// "&Run Settings...": fills the dialog from the core, runs it with runModal (answers the
// dialog's result) and applies it on OK. True when it was applied.
bool RunSettingsCommand(CtlCore* core, const std::function<int(CDlgRunSet&)>& runModal);

}  // namespace veld
