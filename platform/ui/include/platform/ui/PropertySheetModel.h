#pragma once
// Property sheets without widgets: pages with their own exchange and validation, the
// active page, and Apply / OK / Cancel over the pages that have been shown.
#include "platform/ui/DialogModel.h"

#include <functional>
#include <string>
#include <vector>

namespace vm::ui {

class PropertySheetModel;

// Wizard buttons (flags of SetWizardButtons): 0 disables Back and Next; Finish takes Next's place.
inline constexpr int kWizardBack = 1;
inline constexpr int kWizardNext = 2;
inline constexpr int kWizardFinish = 4;
// Answers of a page's OnWizardNext / OnWizardBack besides a page index.
inline constexpr int kWizardDefault = -1;  // the next (previous) page in the sheet's order
inline constexpr int kWizardStay = -2;     // stay on this page
// The result of a wizard that ended with Finish.
inline constexpr int kIdWizardFinish = 12325;

class PropertyPageModel : public DialogModel {
 public:
  explicit PropertyPageModel(std::string title) : title_(std::move(title)) {}
  const std::string& Title() const { return title_; }

  // The page becomes the active one; the first time it is shown OnInitDialog runs first.
  virtual bool OnSetActive() { return true; }
  // The page stops being active (another page or Apply/OK): the default validates the
  // controls into the members; false keeps the page active.
  virtual bool OnKillActive() { return UpdateData(true); }
  // Apply or OK reached the page (after every shown page passed OnKillActive's check on the
  // active one): commit the members. False keeps the sheet open on this page.
  virtual bool OnApply();
  // Cancel reached the page.
  virtual void OnReset() {}

  // A change on the page enables Apply.
  void SetModified(bool modified = true) { modified_ = modified; }
  bool IsModified() const { return modified_; }

  // Wizard mode: where Next and Back go (a page index, kWizardDefault or kWizardStay), and
  // whether Finish may end the wizard.
  virtual int OnWizardNext() { return kWizardDefault; }
  virtual int OnWizardBack() { return kWizardDefault; }
  virtual bool OnWizardFinish() { return true; }

  bool Created() const { return created_; }
  void MarkCreated() { created_ = true; }
  // The sheet the page was added to (null before).
  PropertySheetModel* Sheet() const { return sheet_; }

 private:
  friend class PropertySheetModel;
  PropertySheetModel* sheet_ = nullptr;
  std::string title_;
  bool modified_ = false;
  bool created_ = false;
};

class PropertySheetModel {
 public:
  explicit PropertySheetModel(std::string caption) : caption_(std::move(caption)) {}

  const std::string& Caption() const { return caption_; }
  // The sheet does not own its pages.
  void AddPage(PropertyPageModel* page) {
    page->sheet_ = this;
    pages_.push_back(page);
  }
  int IndexOf(const PropertyPageModel* page) const;
  int PageCount() const { return static_cast<int>(pages_.size()); }
  PropertyPageModel* Page(int index) const { return pages_.at(static_cast<std::size_t>(index)); }
  int ActiveIndex() const { return active_; }

  // Shows the page at index: the active page must accept losing the focus first. True when
  // the page is now active.
  bool SetActivePage(int index);
  // Opens the sheet on its first (or the given) page.
  bool Open(int startPage = 0);

  // Apply: the active page validates, then every shown page applies, in page order. False
  // when a page refused (that page becomes the active one).
  bool Apply();
  bool ApplyEnabled() const;
  // OK = Apply, then the sheet ends with kIdOk. Cancel resets each shown page, ends with kIdCancel.
  bool OnOK();
  void OnCancel();

  bool Ended() const { return ended_; }
  int Result() const { return result_; }

  // --- wizard mode: Back, Next and Finish instead of tabs, OK and Apply ---
  void SetWizardMode(bool wizard) { wizard_ = wizard; }
  bool IsWizard() const { return wizard_; }
  void SetWizardButtons(int flags);
  int WizardButtons() const { return wizardButtons_; }
  // The buttons as the operator presses them; false when the wizard stayed on its page.
  bool WizardNext();
  bool WizardBack();
  bool WizardFinish();

  // Told when the active page, the wizard buttons or the end state change.
  void SetChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }

 private:
  void Changed() {
    if (listener_) listener_();
  }
  bool WizardMove(int answer, int step);
  bool wizard_ = false;
  int wizardButtons_ = kWizardBack | kWizardNext;
  std::function<void()> listener_;

  std::string caption_;
  std::vector<PropertyPageModel*> pages_;
  int active_ = -1;
  bool ended_ = false;
  int result_ = 0;
};

}  // namespace vm::ui
