#pragma once
// Property sheets without widgets: pages with their own exchange and validation, the
// active page, and Apply / OK / Cancel over the pages that have been shown.
#include "platform/ui/DialogModel.h"

#include <string>
#include <vector>

namespace vm::ui {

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

  bool Created() const { return created_; }
  void MarkCreated() { created_ = true; }

 private:
  std::string title_;
  bool modified_ = false;
  bool created_ = false;
};

class PropertySheetModel {
 public:
  explicit PropertySheetModel(std::string caption) : caption_(std::move(caption)) {}

  const std::string& Caption() const { return caption_; }
  // The sheet does not own its pages.
  void AddPage(PropertyPageModel* page) { pages_.push_back(page); }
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

 private:
  std::string caption_;
  std::vector<PropertyPageModel*> pages_;
  int active_ = -1;
  bool ended_ = false;
  int result_ = 0;
};

}  // namespace vm::ui
