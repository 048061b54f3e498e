#pragma once
// A dialog's state, validation and commands, without widgets. The widget dialog (Dialog.h)
// binds its controls to the model by identifier; a test drives the model over MemoryControls.
#include "platform/ui/DataExchange.h"
#include "platform/ui/Message.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vm::ui {

class DialogModel {
 public:
  DialogModel();
  virtual ~DialogModel();
  DialogModel(const DialogModel&) = delete;
  DialogModel& operator=(const DialogModel&) = delete;

  // The controls the model exchanges with; a model without attached controls uses its own
  // MemoryControls.
  void AttachControls(ControlStore* controls);
  ControlStore& Controls();

  // Moves the members into the controls (save = false) or validates the controls into the
  // members (save = true). A failed save shows the failure text, focuses the control and
  // answers false; the members exchanged before the failing one have been updated.
  bool UpdateData(bool save);

  // Called once when the dialog opens: the default loads the members into the controls.
  virtual bool OnInitDialog();
  // OK: a successful save ends the dialog with kIdOk; a failed one keeps it open.
  virtual void OnOK();
  virtual void OnCancel();
  // A command from a control (a button click, ...). Mapped commands run their handler;
  // kIdOk and kIdCancel go to OnOK and OnCancel. True when handled.
  virtual bool OnCommand(int id);
  void MapCommand(int id, std::function<void()> handler);

  void EndDialog(int result);
  bool Ended() const { return ended_; }
  int Result() const { return result_; }

  // How failure texts and other messages reach the operator; by default they are kept in
  // LastMessage only (the widget dialog shows them in a message box).
  void SetMessageSink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }
  const std::string& LastMessage() const { return lastMessage_; }
  void ShowMessage(const std::string& text);

  // Called when the model ends or asks its window to change (the widget dialog closes).
  void SetEndListener(std::function<void(int)> listener) { endListener_ = std::move(listener); }

 protected:
  virtual void DoDataExchange(DataExchange& dx);

 private:
  std::unique_ptr<MemoryControls> ownControls_;
  ControlStore* controls_ = nullptr;
  std::map<int, std::function<void()>> commands_;
  std::function<void(const std::string&)> sink_;
  std::function<void(int)> endListener_;
  std::string lastMessage_;
  bool ended_ = false;
  int result_ = 0;
};

}  // namespace vm::ui
