/*
 * Builds the tool cover dialog and runs it modally. The constructor ties two radio buttons and OK
 * to control ids, through which the model handles the cover; the run method creates both and turns
 * the dialog's result into a bool.
 */
#include "VELDMARK/tooling/ui/AtcDialogWidgets.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace veld {

OperateTMATCDialog::OperateTMATCDialog(CDlgOperateTMATC& model, QWidget* parent) : Dialog(model, parent) {
  setWindowTitle(QStringLiteral("Operate ATC"));
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Operate ATC Tool Cover(s):"), this);
  auto* row = new QHBoxLayout(group);
  // Both radio buttons share the group box as parent, so Qt keeps them exclusive: checking one
  // clears the other.
  auto* open = new QRadioButton(QStringLiteral("&Open"), group);
  open->setObjectName(QStringLiteral("open"));
  auto* close = new QRadioButton(QStringLiteral("&Close"), group);
  close->setObjectName(QStringLiteral("close"));
  row->addWidget(open);
  row->addWidget(close);
  layout->addWidget(group);
  auto* note = new QLabel(QStringLiteral("Cover(s) must be closed to run a program."), this);
  note->setObjectName(QStringLiteral("note"));
  layout->addWidget(note);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  Bind(kIdcCoverOpen, open);
  Bind(kIdcCoverClose, close);
  Bind(vm::ui::kIdOk, ok);
}

bool QtAtcUi::RunOperateTableCover(CtlCore* core, void* window) {
  // The window comes as a port handle, not a widget: the dialog is modal over the active window.
  (void)window;
  // The dialog keeps working on this model, so the model is declared first and destroyed last. OK
  // gives true, every other result false.
  CDlgOperateTMATC model(core);
  OperateTMATCDialog dialog(model, QApplication::activeWindow());
  return dialog.DoModal() == vm::ui::kIdOk;
}

}  // namespace veld
