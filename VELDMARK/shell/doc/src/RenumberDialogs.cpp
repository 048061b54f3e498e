/*
 * Builds the two dialogs, renumber/format and go to line, from Qt widgets. Each widget is bound to
 * a control id, through which the dialog links it to the model passed in. The caller owns the
 * returned dialog and shows it; the results are then in the model, which must outlive the dialog.
 */
#include "VELDMARK/shell/doc/RenumberDialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/ui/Message.h"

namespace {

// Each click of a radio button reaches the model as the button's command.
QGroupBox* RadioGroup(vm::ui::Dialog& dialog, CDlgRenumber& model, const char* title, int first,
                      const char* const texts[3]) {
  auto* group = new QGroupBox(QString::fromUtf8(title), &dialog);
  auto* layout = new QVBoxLayout(group);
  for (int i = 0; i < 3; ++i) {
    auto* radio = new QRadioButton(QString::fromUtf8(texts[i]), group);
    layout->addWidget(radio);
    // The three buttons take consecutive ids from first, so the order of the texts must match the
    // order of the ids.
    dialog.Bind(first + i, radio);
    // The lambda holds a reference to the model. Naming the dialog as context ends the connection
    // when the dialog is destroyed.
    QObject::connect(radio, &QRadioButton::clicked, &dialog, [&model, id = first + i] { model.OnCommand(id); });
  }
  return group;
}

}  // namespace

std::unique_ptr<vm::ui::Dialog> MakeRenumberDialog(CDlgRenumber& model, QWidget* parent) {
  auto dialog = std::make_unique<vm::ui::Dialog>(model, parent);
  dialog->setWindowTitle(QStringLiteral("Renumber / Format Program"));
  auto* layout = new QGridLayout(dialog.get());
  // The '&' marks the Alt key letter. Letters are shared out over the whole dialog, so check the
  // other labels before changing one.
  const char* const numbers[3] = {"Renumber &N-Codes", "&Remove N-Codes", "I&gnore N-Codes"};
  layout->addWidget(RadioGroup(*dialog, model, "Renumber", kIdcRenumberNCodes, numbers), 0, 0);
  // Layouts and widgets made with plain new are freed by Qt, through the dialog or the layout they
  // are added to.
  auto* fields = new QGridLayout;
  auto* start = new QLineEdit(dialog.get());
  auto* increment = new QLineEdit(dialog.get());
  auto* startLabel = new QLabel(QStringLiteral("S&tart N-Code:"), dialog.get());
  auto* incrementLabel = new QLabel(QStringLiteral("&Increment:"), dialog.get());
  // A line edit has no caption of its own to carry a shortcut; as its buddy, the label passes the
  // focus on when its letter is pressed.
  startLabel->setBuddy(start);
  incrementLabel->setBuddy(increment);
  fields->addWidget(startLabel, 0, 0);
  fields->addWidget(start, 0, 1);
  fields->addWidget(incrementLabel, 1, 0);
  fields->addWidget(increment, 1, 1);
  layout->addLayout(fields, 0, 1);
  dialog->Bind(kIdcRenumberStart, start);
  dialog->Bind(kIdcRenumberIncrement, increment);
  const char* const spaces[3] = {"Insert &Spaces", "Remove S&paces", "Ignore Sp&aces"};
  layout->addWidget(RadioGroup(*dialog, model, "Spaces", kIdcInsertSpaces, spaces), 1, 0);
  auto* comments = new QCheckBox(QStringLiteral("Remo&ve Comments"), dialog.get());
  dialog->Bind(kIdcRemoveComments, comments);
  layout->addWidget(comments, 1, 1);
  auto* buttons = new QHBoxLayout;
  auto* doIt = new QPushButton(QStringLiteral("D&o It"), dialog.get());
  auto* cancel = new QPushButton(QStringLiteral("&Cancel"), dialog.get());
  // Enter presses this button unless another one takes the focus.
  doIt->setDefault(true);
  dialog->Bind(vm::ui::kIdOk, doIt);
  dialog->Bind(vm::ui::kIdCancel, cancel);
  buttons->addStretch(1);
  buttons->addWidget(doIt);
  buttons->addWidget(cancel);
  // Row 2 spans both columns, which keeps the buttons at the right edge below the groups.
  layout->addLayout(buttons, 2, 0, 1, 2);
  return dialog;
}

std::unique_ptr<vm::ui::Dialog> MakeGotoLineDialog(CDlgGotoLine& model, QWidget* parent) {
  auto dialog = std::make_unique<vm::ui::Dialog>(model, parent);
  dialog->setWindowTitle(QStringLiteral("Goto Line"));
  auto* layout = new QVBoxLayout(dialog.get());
  auto* row = new QHBoxLayout;
  auto* edit = new QLineEdit(dialog.get());
  auto* label = new QLabel(QStringLiteral("Jump to &Line Number:"), dialog.get());
  label->setBuddy(edit);
  row->addWidget(label);
  row->addWidget(edit);
  layout->addLayout(row);
  // The model's line number reaches the field through this id, and the typed number goes back the
  // same way.
  dialog->Bind(kIdcGotoLine, edit);
  layout->addWidget(dialog->MakeOkCancelButtons());
  return dialog;
}
