/*
 * Moves the choice between m_nChoice and the dialog's two buttons, with 0 for disable and 1 for
 * eliminate; saving reads the eliminate button alone.
 */
#include "Tandrel/DlgDeleteMachine.h"

#include "platform/ui/DataExchange.h"

namespace tandrel {

void CDlgDeleteMachine::DoDataExchange(vm::ui::DataExchange& dx) {
  vm::ui::ControlStore& controls = dx.Controls();
  if (dx.SaveAndValidate()) {
    m_nChoice = controls.GetCheck(kIdEliminate) != 0 ? 1 : 0;
  } else {
    controls.SetCheck(kIdDisable, m_nChoice == 0 ? 1 : 0);
    controls.SetCheck(kIdEliminate, m_nChoice == 1 ? 1 : 0);
  }
}

}  // namespace tandrel
