#include "platform/ui/ProgressBox.h"

#include "platform/ui/MessageBox.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vm::ui {

ProgressBox::ProgressBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Progress"));
  auto* layout = new QVBoxLayout(this);
  label_ = new QLabel(this);
  label_->setWordWrap(true);
  label_->setMinimumWidth(300);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel_);
  layout->addWidget(label_);
  layout->addWidget(bar_);
  layout->addLayout(buttons);
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { OnCancel(); });
  cancel_->setVisible(false);
}

void ProgressBox::SetText(const std::string& text) { label_->setText(QString::fromStdString(TildeToLineBreaks(text))); }
std::string ProgressBox::Text() const { return label_->text().toStdString(); }
void ProgressBox::SetPercent(int percent) { bar_->setValue(percent); }
int ProgressBox::Percent() const { return bar_->value(); }
void ProgressBox::SetCancelVisible(bool visible) { cancel_->setVisible(visible); }
bool ProgressBox::CancelVisible() const { return !cancel_->isHidden(); }

void ProgressBox::reject() {
  if (CancelVisible()) OnCancel();
}

void ProgressBox::closeEvent(QCloseEvent* event) {
  if (event->spontaneous()) {
    // The window system's close box: a cancel request; the box stays until its owner ends it.
    reject();
    event->ignore();
    return;
  }
  // Not through QDialog's closing, which would take it for a cancel and keep the box open.
  event->accept();
}

void ProgressBox::OnCancel() {
  cancelled_ = true;
  if (listener_) listener_();
}

}  // namespace vm::ui
