/*
 * Brings the application up in dependency order (component layer, profile, document template, main
 * window) and takes the window, template and component layer down in reverse.
 */
#include "TandrelApp.h"

#include "LeftView.h"
#include "TandrelFrame.h"
#include "Tandrel/TandrelDoc.h"
#include "Tandrel/TandrelIds.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/UiPort.h"
#include "platform/com/ClassTable.h"
#include "platform/com/HResult.h"

namespace tandrel {

CTandrelApp::CTandrelApp() = default;

CTandrelApp::~CTandrelApp() {
  // Members are destroyed only after this body, so without these resets the window and template
  // would outlive OleUninitialize.
  frame_.reset();
  template_.reset();
  if (oleStarted_) OleUninitialize();
}

bool CTandrelApp::InitInstance() {
  // The component layer of this platform always starts; the message stays for a failing one.
  oleStarted_ = SUCCEEDED(OleInitialize(nullptr));
  // A failure is reported but start-up goes on; the flag stays false, so the destructor skips
  // OleUninitialize.
  if (!oleStarted_) {
    veld::MessageBoxRequest request;
    request.text = kMsgOleFailed;
    veld::GetUiPort().MessageBox(request);
  }
  profile_.emplace(GetDataFolder() + kProfileName);

  template_ = std::make_unique<vm::ui::DocTemplate>(
      "Tandr Document", "", "", [] { return std::make_unique<CTandrelDoc>(); },
      [](vm::ui::Document& document, QWidget* parent) -> std::unique_ptr<vm::ui::View> {
        // The unchecked cast holds because the factory above makes only CTandrelDoc.
        return std::make_unique<CLeftView>(static_cast<CTandrelDoc&>(document), parent);
      });
  frame_ = std::make_unique<CMainFrame>();
  if (!frame_->Create(*template_)) {
    frame_.reset();
    return false;
  }
  frame_->show();
  return true;
}

}  // namespace tandrel
