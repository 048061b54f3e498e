#pragma once
// The NC documents' services in the program: the core's run state, the tool-wizard flag of the
// application object, the go-to-line prompt and the font dialog.
#include "VELDMARK/shell/doc/NcDocServices.h"

namespace veld {
struct CtlCore;
}

class NcDocProgramServices : public NcDocServices {
 public:
  explicit NcDocProgramServices(veld::CtlCore* core) : core_(core) {}

  bool CoreRunning() override;
  bool CorePaused() override;
  bool ToolWizardOpen() override;
  bool GotoLineDialog(int& line) override;
  bool ChooseFont(EditorFont& font) override;

 private:
  veld::CtlCore* core_;
};
