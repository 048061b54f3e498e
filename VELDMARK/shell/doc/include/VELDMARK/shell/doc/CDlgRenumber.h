#pragma once
// The "Renumber / Format Program" dialog (template 171) over the renumber settings, and the
// "Goto Line" dialog (template 279). Both are plain dialog models; the program puts widgets on
// them.
#include "VELDMARK/shell/doc/Renumber.h"
#include "platform/ui/DialogModel.h"

inline constexpr int kIdcRenumberNCodes = 1153;
inline constexpr int kIdcRemoveNCodes = 1154;
inline constexpr int kIdcIgnoreNCodes = 1155;
inline constexpr int kIdcRenumberStart = 1156;
inline constexpr int kIdcRenumberIncrement = 1157;
inline constexpr int kIdcInsertSpaces = 1158;
inline constexpr int kIdcRemoveSpaces = 1159;
inline constexpr int kIdcIgnoreSpaces = 1160;
inline constexpr int kIdcRemoveComments = 1142;
inline constexpr int kIdcGotoLine = 778;

class CDlgRenumber : public vm::ui::DialogModel {
 public:
  explicit CDlgRenumber(RenumberSettings& settings) : settings_(settings) {}
  bool OnInitDialog() override;
  // The N-code radio buttons enable the number fields only while renumbering is chosen.
  bool OnCommand(int id) override;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;

 private:
  void EnableNumbers();
  RenumberSettings& settings_;
};

class CDlgGotoLine : public vm::ui::DialogModel {
 public:
  int m_nLine = 0;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;
};
