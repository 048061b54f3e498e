#pragma once
// Widget dialogs over a DialogModel: controls bound by identifier, buttons sending their
// identifier as a command, OK/Cancel through the model's validation.
#include "platform/ui/DialogModel.h"
#include "platform/ui/Window.h"

#include <QDialog>

#include <map>

namespace vm::ui {

// A ControlStore over widgets: line and text edits, labels, check and radio buttons, combo
// boxes, list widgets and spin boxes.
class WidgetControls : public ControlStore {
 public:
  void Bind(int id, QWidget* widget) { widgets_[id] = widget; }
  QWidget* Control(int id) const;

  bool HasControl(int id) const override { return Control(id) != nullptr; }
  std::string GetText(int id) const override;
  void SetText(int id, std::string_view text) override;
  int GetCheck(int id) const override;
  void SetCheck(int id, int state) override;
  int GetSelection(int id) const override;
  void SetSelection(int id, int index) override;
  void SetFocus(int id) override;
  void Enable(int id, bool enabled) override;

 private:
  std::map<int, QWidget*> widgets_;
};

class Dialog : public QDialog, public Window {
 public:
  explicit Dialog(DialogModel& model, QWidget* parent = nullptr);
  ~Dialog() override;

  // Binds a control to its identifier; a button's click becomes the command of that id.
  void Bind(int id, QWidget* widget);
  QWidget* Control(int id) const { return controls_.Control(id); }
  // Adds OK (kIdOk) and Cancel (kIdCancel) buttons and returns their box for the layout.
  QWidget* MakeOkCancelButtons(const QString& okText = {}, const QString& cancelText = {});

  // Opens modally: the model initialises, then the loop runs until the model ends.
  int DoModal();
  // Opens modelessly.
  void OpenModeless();

  // How the model's messages are shown; by default in a message box.
  void SetMessagePresenter(std::function<void(const std::string&)> presenter);

  DialogModel& Model() { return model_; }
  QWidget* Widget() override { return this; }

 protected:
  void accept() override;
  void reject() override;

 private:
  void Initialise();
  DialogModel& model_;
  WidgetControls controls_;
  std::function<void(const std::string&)> presenter_;
  bool initialised_ = false;
};

}  // namespace vm::ui
