#pragma once
// Tandrel's application object: the component layer, "Tandrel.ini" in the data folder as the
// profile, the single-document template (the document, the frame, the machine tree) and the
// main window.
#include <memory>
#include <optional>

#include "VELDMARK/core/ScopedAppProfile.h"
#include "platform/ui/Document.h"

namespace tandrel {

class CMainFrame;

class CTandrelApp {
 public:
  // The document template's resource.
  static constexpr int kTemplateId = 128;

  CTandrelApp();
  ~CTandrelApp();
  CTandrelApp(const CTandrelApp&) = delete;
  CTandrelApp& operator=(const CTandrelApp&) = delete;

  // Start-up; false ends the program.
  bool InitInstance();
  CMainFrame* MainWindow() const { return frame_.get(); }

 private:
  bool oleStarted_ = false;
  std::optional<ScopedAppProfile> profile_;
  std::unique_ptr<vm::ui::DocTemplate> template_;
  // Goes before the template, which owns the document its views show.
  std::unique_ptr<CMainFrame> frame_;
};

}  // namespace tandrel
