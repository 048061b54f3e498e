#pragma once
// The run-start dialog (dialog 154): which open program to run or verify, and from which line.
// The cycle-start input presses OK.
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/DialogModel.h"

namespace veld {

struct CtlCore;
class MsgBarHost;

struct RunDocumentEntry {
  std::string title;
  void* document = nullptr;  // the caller's document, handed back as chosen
};

class CDlgRunStart : public vm::ui::DialogModel {
 public:
  CDlgRunStart(std::vector<RunDocumentEntry> documents, void* preselected, int firstLine, bool verify,
               CtlCore* core, MsgBarHost& host);

  // Caption "Run Program" / "Verify Program"; OK button "&Run Program" / "&Verify Program".
  std::string Caption() const;
  std::string OkText() const;
  const std::vector<RunDocumentEntry>& Documents() const { return documents_; }

  bool OnInitDialog() override;
  // The 100 ms poll: OK when the cycle-start input is on.
  void OnTimer();
  // How "R&un Settings..." opens the run settings (the widget dialog sets its own).
  void SetRunSettingsOpener(std::function<void()> open) { openRunSettings_ = std::move(open); }
  bool HasRunSettingsOpener() const { return static_cast<bool>(openRunSettings_); }
  CtlCore* Core() const { return core_; }

  // After OK.
  void* ChosenDocument() const;
  int StartLine() const { return startLine_; }

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;

 private:
  std::vector<RunDocumentEntry> documents_;
  void* preselected_;
  int startLine_;
  int selection_ = -1;
  bool verify_;
  CtlCore* core_;
  MsgBarHost& host_;
  std::function<void()> openRunSettings_;
};

}  // namespace veld
