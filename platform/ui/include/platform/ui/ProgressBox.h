#pragma once
// The progress box window: a text, a bar and an optional Cancel button.
#include "platform/ui/Window.h"

#include <QDialog>

#include <functional>
#include <string>

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;

namespace vm::ui {

class ProgressBox : public QDialog, public Window {
 public:
  explicit ProgressBox(QWidget* parent = nullptr);

  void SetText(const std::string& text);
  std::string Text() const;
  void SetPercent(int percent);
  int Percent() const;
  void SetCancelVisible(bool visible);
  bool CancelVisible() const;
  bool Cancelled() const { return cancelled_; }
  void ResetCancelled() { cancelled_ = false; }
  // Called on the UI thread when the operator cancels.
  void SetCancelListener(std::function<void()> listener) { listener_ = std::move(listener); }
  QPushButton* CancelButton() const { return cancel_; }
  QWidget* Widget() override { return this; }

 protected:
  void reject() override;  // Escape and the close box cancel, when Cancel is offered
  // The close box asks to cancel, as Escape does; the program's own close() closes the box.
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* label_;
  QProgressBar* bar_;
  QPushButton* cancel_;
  bool cancelled_ = false;
  std::function<void()> listener_;
  void OnCancel();
};

}  // namespace vm::ui
