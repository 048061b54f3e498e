#pragma once
// A property sheet window: one tab per page model, with OK, Cancel and Apply; in wizard mode
// (set on the model before the window is made) the pages follow each other with Back, Next,
// Finish and Cancel.
#include "platform/ui/Dialog.h"
#include "platform/ui/PropertySheetModel.h"

#include <memory>
#include <vector>

class QTabWidget;
class QPushButton;

namespace vm::ui {

class PropertySheet : public QDialog, public Window {
 public:
  explicit PropertySheet(PropertySheetModel& model, QWidget* parent = nullptr);
  ~PropertySheet() override;

  // The page's widget (owned by the sheet from now on) in the model's page order; its
  // controls are bound by identifier through the returned store. A page the model holds
  // already keeps its place (widgets are then added in the model's order).
  WidgetControls& AddPage(PropertyPageModel& page, QWidget* pageWidget);

  // Opens on the page at startPage (the first page when there is no such page).
  int DoModal(int startPage = 0);
  void OpenModeless(int startPage = 0);

  // Applies like the Apply button; refreshes the Apply button's state.
  bool Apply();
  void RefreshApplyButton();
  QPushButton* ApplyButton() const { return apply_; }
  QPushButton* BackButton() const { return back_; }
  QPushButton* NextButton() const { return next_; }
  QPushButton* FinishButton() const { return finish_; }
  QTabWidget* Tabs() const { return tabs_; }

  void SetMessagePresenter(std::function<void(const std::string&)> presenter);
  QWidget* Widget() override { return this; }

  // OK and Cancel, as their buttons, Return and Escape do.
  void accept() override;
  void reject() override;

 private:
  void SyncTab();
  void SyncFromModel();
  PropertySheetModel& model_;
  QTabWidget* tabs_ = nullptr;
  QPushButton* apply_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* finish_ = nullptr;
  std::vector<std::unique_ptr<WidgetControls>> stores_;
  std::function<void(const std::string&)> presenter_;
  bool syncing_ = false;
};

}  // namespace vm::ui
