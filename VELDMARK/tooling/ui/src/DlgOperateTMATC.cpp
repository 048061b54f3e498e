/*
 * Switches the cover through one output, kAtcOutCover, and shows its position as two checks of
 * which exactly one is set. The first marks come from the core's output state; after that each
 * command marks what it asked for without reading the output back.
 */
#include "VELDMARK/tooling/ui/DlgOperateTMATC.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/tooling/AtcHandlers.h"
#include "VELDMARK/tooling/AtcTable.h"

namespace veld {

CDlgOperateTMATC::CDlgOperateTMATC(CtlCore* core) : m_pCore(core) {
  MapCommand(kIdcCoverOpen, [this] { OnOpen(); });
  MapCommand(kIdcCoverClose, [this] { OnClose(); });
}

bool CDlgOperateTMATC::OnInitDialog() {
  vm::ui::DialogModel::OnInitDialog();
  Mark(IsOutputStateBitSet(m_pCore, kAtcOutCover));
  return true;
}

void CDlgOperateTMATC::OnOpen() {
  if (m_pCore != nullptr) ctl_set_output(m_pCore, kAtcOutCover, true);
  Mark(true);
}

void CDlgOperateTMATC::OnClose() {
  if (m_pCore != nullptr) ctl_set_output(m_pCore, kAtcOutCover, false);
  Mark(false);
}

void CDlgOperateTMATC::Mark(bool open) {
  Controls().SetCheck(kIdcCoverOpen, open ? 1 : 0);
  Controls().SetCheck(kIdcCoverClose, open ? 0 : 1);
}

}  // namespace veld
