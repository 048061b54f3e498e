#pragma once
// Dialog 187 "Error Initializing Control": Retry (4, default), Simulate (3) or Exit (2).
#include "platform/ui/DialogModel.h"

class CDlgCtlInit : public vm::ui::DialogModel {
 public:
  static constexpr int kTemplateId = 187;
  static constexpr int kResultRetry = 4;
  static constexpr int kResultSimulate = 3;
  static constexpr int kResultExit = 2;
  static constexpr const char* kCaption = "Error Initializing Control";
  static constexpr const char* kText =
      "An error occurred trying to initialize the selected control.\n"
      "     Select 'Retry' to try again\n"
      "     Select 'Simulate' to continue in Simulate mode\n"
      "     Select 'Exit' to exit VELDMARK";

  CDlgCtlInit();
  // Return and the default button retry; Escape and closing the window exit.
  void OnOK() override { EndDialog(kResultRetry); }
  void OnCancel() override { EndDialog(kResultExit); }
};
