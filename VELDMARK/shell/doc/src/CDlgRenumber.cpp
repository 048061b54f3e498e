/*
 * Moves the renumber settings and the line to go to between the dialogs' controls and their
 * models. One DoDataExchange serves both directions, and the direction is asked of the exchange
 * object. The start and increment fields can be used only while renumbering is the chosen N-code
 * mode.
 */
#include "VELDMARK/shell/doc/CDlgRenumber.h"

#include "platform/ui/DataExchange.h"

namespace {

// A radio group of three buttons as one index.
void Radio(vm::ui::DataExchange& dx, int first, int& index) {
  vm::ui::ControlStore& controls = dx.Controls();
  if (dx.SaveAndValidate()) {
    // With no button checked, index keeps the value it came in with.
    for (int i = 0; i < 3; ++i) {
      if (controls.GetCheck(first + i) != 0) index = i;
    }
    return;
  }
  for (int i = 0; i < 3; ++i) controls.SetCheck(first + i, i == index ? 1 : 0);
}

}  // namespace

bool CDlgRenumber::OnInitDialog() {
  const bool loaded = vm::ui::DialogModel::OnInitDialog();
  EnableNumbers();
  return loaded;
}

bool CDlgRenumber::OnCommand(int id) {
  // The group's ids must be consecutive, here as in Radio.
  if (id >= kIdcRenumberNCodes && id <= kIdcIgnoreNCodes) {
    EnableNumbers();
    return true;
  }
  return vm::ui::DialogModel::OnCommand(id);
}

void CDlgRenumber::EnableNumbers() {
  const bool renumbering = Controls().GetCheck(kIdcRenumberNCodes) != 0;
  Controls().Enable(kIdcRenumberStart, renumbering);
  Controls().Enable(kIdcRenumberIncrement, renumbering);
}

void CDlgRenumber::DoDataExchange(vm::ui::DataExchange& dx) {
  Radio(dx, kIdcRenumberNCodes, settings_.nCodeMode);
  dx.Int(kIdcRenumberStart, settings_.start);
  dx.MinMax(settings_.start, 0, 10000);
  dx.Int(kIdcRenumberIncrement, settings_.increment);
  // An increment of 0 would give successive lines the same number.
  dx.MinMax(settings_.increment, 1, 10000);
  Radio(dx, kIdcInsertSpaces, settings_.spaceMode);
  dx.Check(kIdcRemoveComments, settings_.stripComments);
}

void CDlgGotoLine::DoDataExchange(vm::ui::DataExchange& dx) { dx.Int(kIdcGotoLine, m_nLine); }
