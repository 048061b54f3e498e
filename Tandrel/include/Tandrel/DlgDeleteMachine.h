#pragma once
// "Delete Machine Configuration" (dialog 131): disable the machine (only its "CtlIdent.ini" goes)
// or eliminate it (its whole folder goes).
#include "platform/ui/DialogModel.h"

namespace tandrel {

class CDlgDeleteMachine : public vm::ui::DialogModel {
 public:
  static constexpr int kTemplateId = 131;
  static constexpr const char* kCaption = "Delete Machine Configuration";
  // The radio group: the first button carries the group's id.
  static constexpr int kIdDisable = 1000;
  static constexpr int kIdEliminate = 1001;
  static constexpr const char* kExplanation =
      "There are 2 ways to 'Delete' this Machine Configuration.\nYou can 'Disable' it, preserving existing files "
      "(except CtlIdent.ini),\n        or\nYou can 'Eliminate' it, deleting all files within its directory (and "
      "sub-directories)";
  static constexpr const char* kQuestion = "Do you want to:";
  static constexpr const char* kDisableText = "&Disable Machine Configuration";
  static constexpr const char* kEliminateText = "&Eliminate Machine Configuration";

  // 0 disable (the initial choice), 1 eliminate.
  int m_nChoice = 0;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;
};

}  // namespace tandrel
