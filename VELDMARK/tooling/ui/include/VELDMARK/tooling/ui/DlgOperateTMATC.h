#pragma once
// "Operate ATC" of the table changer (dialog 5104) without widgets: opens and closes the cover
// over the tool rack by switching logical output 112. The widget dialog (AtcDialogWidgets.h)
// shows it.
#include "platform/ui/DialogModel.h"

namespace veld {

struct CtlCore;

inline constexpr int kIddOperateTMATC = 5104;
inline constexpr int kIdcCoverOpen = 1367;
inline constexpr int kIdcCoverClose = 1368;

class CDlgOperateTMATC : public vm::ui::DialogModel {
 public:
  explicit CDlgOperateTMATC(CtlCore* core);
  // Marks the button that matches output 112 (on: open).
  bool OnInitDialog() override;
  void OnOpen();
  void OnClose();

 private:
  void Mark(bool open);
  CtlCore* m_pCore;
};

}  // namespace veld
