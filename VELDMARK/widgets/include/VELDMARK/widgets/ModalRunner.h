#pragma once
// How the commands show a dialog model modally: the program builds the widget dialog for the
// model and runs it; tests drive the model directly. The answer is the dialog's result (kIdOk,
// kIdCancel or a button's own id).
namespace vm::ui {
class DialogModel;
}

class ModalRunner {
 public:
  virtual ~ModalRunner() = default;
  virtual int DoModal(vm::ui::DialogModel& dialog) = 0;
};
