#pragma once
// Tandrel's main frame: the machine tree and the details page side by side in a static
// splitter, a flat tool bar and a status bar; its placement and the split are kept in
// "Tandrel.ini" (read when the frame is made, written when it is hidden at close).
#include <functional>
#include <memory>

#include "Tandrel/TandrelDoc.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Splitter.h"

namespace vm::ui {
class DocTemplate;
}

namespace tandrel {

class CLeftView;
class CTandrelView;

class CMainFrame : public vm::ui::MainFrame, public ImportHost {
 public:
  CMainFrame();
  ~CMainFrame() override;

  // Makes the document of the template with its two views, the bars and the placement; false
  // when a part cannot be made.
  bool Create(vm::ui::DocTemplate& docTemplate);

  CTandrelDoc* Document() const { return document_; }
  CLeftView* LeftView() const { return left_.get(); }
  CTandrelView* RightView() const { return right_.get(); }
  vm::ui::StaticSplitter* Splitter() const { return splitter_; }
  // The left pane's share of the client width.
  double SplitFraction() const { return split_; }
  // The width of the client area between the bars.
  int ClientWidth();

  // Told once the frame has closed (the program then ends).
  void OnClosed(std::function<void()> handler) { closed_ = std::move(handler); }

  // ImportHost
  void EnableMainWindow(bool enable) override;
  void WaitPumping(vm::sys::Process& program) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool OnCreateClient(vm::ui::DocTemplate& docTemplate);
  bool OnCreate();
  void AddMenus();
  void SavePlacement();
  // Moves the focus to the pane that does not have it.
  void OtherPane();

  CTandrelDoc* document_ = nullptr;
  std::unique_ptr<CLeftView> left_;
  std::unique_ptr<CTandrelView> right_;
  vm::ui::StaticSplitter* splitter_ = nullptr;
  double split_ = 0.5;
  std::function<void()> closed_;
};

}  // namespace tandrel
