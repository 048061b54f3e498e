/*
 * Holds a dialog's logic apart from its window. UpdateData runs the exchange against the attached
 * control store, or the model's own in-memory one when none is attached. OK ends the dialog if the
 * exchange succeeds, while Cancel ends it without saving. Commands mapped by identifier take
 * precedence over both.
 */
#include "platform/ui/DialogModel.h"

namespace vm::ui {

DialogModel::DialogModel() : ownControls_(std::make_unique<MemoryControls>()), controls_(ownControls_.get()) {}
DialogModel::~DialogModel() = default;

void DialogModel::AttachControls(ControlStore* controls) { controls_ = controls != nullptr ? controls : ownControls_.get(); }

ControlStore& DialogModel::Controls() { return *controls_; }

void DialogModel::DoDataExchange(DataExchange&) {}

bool DialogModel::UpdateData(bool save) {
  DataExchange dx(*controls_, save);
  DoDataExchange(dx);
  if (dx.Failed()) {
    ShowMessage(dx.FailureText());
    return false;
  }
  return true;
}

bool DialogModel::OnInitDialog() {
  UpdateData(false);
  return true;
}

void DialogModel::OnOK() {
  if (UpdateData(true)) EndDialog(kIdOk);
}

void DialogModel::OnCancel() { EndDialog(kIdCancel); }

bool DialogModel::OnCommand(int id) {
  auto it = commands_.find(id);
  if (it != commands_.end()) {
    // Copied because the handler may remap its own identifier, which would destroy the stored
    // function while it runs.
    auto handler = it->second;
    handler();
    return true;
  }
  if (id == kIdOk) {
    OnOK();
    return true;
  }
  if (id == kIdCancel) {
    OnCancel();
    return true;
  }
  return false;
}

void DialogModel::MapCommand(int id, std::function<void()> handler) { commands_[id] = std::move(handler); }

void DialogModel::EndDialog(int result) {
  ended_ = true;
  result_ = result;
  if (endListener_) endListener_(result);
}

void DialogModel::ShowMessage(const std::string& text) {
  lastMessage_ = text;
  if (sink_) sink_(text);
}

}  // namespace vm::ui
