#pragma once
// "Reinstall Options" (dialog 190): the removed options with a check box each; "Re&install..."
// hands back the checked ones, from the last line to the first.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/DialogModel.h"

struct OptionEntry;

class CDlgReinstall : public vm::ui::DialogModel {
 public:
  static constexpr int kTemplateId = 190;
  static constexpr const char* kCaption = "Reinstall Options";
  static constexpr int kIdList = 1000;
  static constexpr int kIdReinstall = 1008;
  static constexpr const char* kTextCheck =
      "Check the options to reinstall, or press 'Cancel' leave the options removed.";
  static constexpr const char* kTextWarning =
      "Warning: Installing options that are not installed on your machine may cause the software to "
      "behave in an unpredictable manner.  For that reason, you should only reinstall options that are "
      "actually present.";

  struct Item {
    std::string text;
    bool checked = false;
    OptionEntry* entry = nullptr;
  };

  // The input list is the page's removed list; nothing of it is owned.
  explicit CDlgReinstall(const std::vector<std::unique_ptr<OptionEntry>>& removed);

  // The chosen entries (after "Re&install...").
  std::vector<OptionEntry*> m_output;
  // Told when the items have been filled (the widget shows them).
  std::function<void()> m_itemsChanged;

  bool OnInitDialog() override;
  void SetChecked(int index, bool checked);
  bool ReinstallEnabled() const;
  void OnReinstall();
  const std::vector<Item>& Items() const { return items_; }

  // Runs modally through the installed runner (the program's widget); without one the dialog
  // ends with Cancel at once. The modal result.
  int Run();
  using Runner = std::function<int(CDlgReinstall&)>;
  static void SetRunner(Runner runner);

 private:
  void UpdateButton();
  const std::vector<std::unique_ptr<OptionEntry>>& removed_;
  std::vector<Item> items_;
};
