/*
 * Shows shutdown progress in a window of its own, with a DelayedProgress rule deciding when it
 * becomes visible. Begin starts the rule and creates the box, Update passes percent and time to
 * the rule and shows the box once the rule agrees, and End stops the rule and destroys the box.
 */
#include "VELDMARK/shell/ShutdownProgressBox.h"

#include <QCoreApplication>
#include <QPushButton>

#include "platform/sys/Clock.h"
#include "platform/ui/ProgressBox.h"
#include "platform/ui/ProgressModel.h"

namespace veld {

ShutdownProgressBox::ShutdownProgressBox(std::function<std::uint32_t()> nowMs)
    : nowMs_(std::move(nowMs)), rule_(std::make_unique<vm::ui::DelayedProgress>()) {}

ShutdownProgressBox::~ShutdownProgressBox() = default;

std::uint32_t ShutdownProgressBox::Now() const { return nowMs_ ? nowMs_() : vm::sys::TickCount(); }

void ShutdownProgressBox::Begin(const std::string& text, bool cancelAllowed) {
  rule_->Begin(text, Now());
  rule_->SetCancelAllowed(cancelAllowed);
  // The main window is gone by now: the box stands on its own.
  box_ = std::make_unique<vm::ui::ProgressBox>(nullptr);
  box_->SetText(text);
  box_->SetPercent(0);
  box_->SetCancelVisible(cancelAllowed);
  // The listener holds a plain pointer; rule_ is created once in the constructor and reused by
  // Begin and End, so it does not go stale.
  vm::ui::DelayedProgress* rule = rule_.get();
  box_->SetCancelListener([rule] { rule->Cancel(); });
}

void ShutdownProgressBox::ShowCancel(bool shown) {
  rule_->SetCancelAllowed(shown);
  if (box_) box_->SetCancelVisible(shown);
}

void ShutdownProgressBox::Update(int percent) {
  // Without a box, before Begin or after End, an update does nothing.
  if (!box_) return;
  if (rule_->Update(percent, Now()) && !box_->isVisible()) box_->show();
  box_->SetPercent(percent);
  // Lets the operator reach the stop button between the waits.
  QCoreApplication::processEvents();
}

bool ShutdownProgressBox::Cancelled() { return rule_->Cancelled(); }

void ShutdownProgressBox::End() {
  rule_->End();
  box_.reset();
}

}  // namespace veld
