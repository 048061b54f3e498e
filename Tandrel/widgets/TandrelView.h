#pragma once
// The right pane: the selected machine's details page, written to the view's private page file
// and shown without scripts and without a context menu.
#include "Tandrel/DetailsPage.h"
#include "Tandrel/MachineTree.h"
#include "platform/ui/Document.h"
#include "platform/ui/HtmlView.h"

namespace tandrel {

class CTandrelView : public vm::ui::View {
 public:
  explicit CTandrelView(QWidget* parent);

  QWidget* Widget() override { return html_; }
  vm::ui::HtmlView& Html() { return *html_; }
  // The page file; empty until the first page is written.
  std::string PageFile() const { return page_.Path().string(); }

  // HINT_MACHINE_SELECTED with the selection: a machine with its manager shows its page; a
  // type or platform node keeps the page shown.
  void OnUpdate(vm::ui::View* sender, long hint, void* object) override;
  void WriteDetailsPage();

 private:
  vm::ui::HtmlView* html_;
  CDetailsPageFile page_;
  const MachineIdent* machine_ = nullptr;
  IOptionMgr* manager_ = nullptr;
};

}  // namespace tandrel
