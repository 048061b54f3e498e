// The widget dialogs of the value dialogs: one row per axis (caption, field, unit), the feed row
// of Goto and Backlash, the soft-limit pairs, and the program's value prompt.
#include "VELDMARK/shell/commands/ValueDialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "VELDMARK/shell/commands/CommandDialogWidgets.h"
#include "VELDMARK/shell/commands/CoordDialogs.h"
#include "common/machines/SmartEditWidget.h"
#include "platform/ui/DialogControls.h"
#include "platform/ui/Message.h"

namespace value_widgets_detail {

using vm::ui::BoundButton;
using vm::ui::BoundLabel;

// Every number field of these dialogs is made here, so all are smart edits tied to the model and
// share one minimum width, which keeps the columns even from row to row.
QLineEdit* Field(vm::ui::Dialog& dialog, CSmartEditSite& site, int id) {
  QLineEdit* edit = MakeSmartEdit(dialog, site, id);
  edit->setMinimumWidth(110);
  return edit;
}

const char* TemplateCaption(int templateId) {
  switch (templateId) {
    case kIddGoto: return "Goto Position";
    case kIddBacklash: return "Setup Backlash";
    default: return "Set...";
  }
}

}  // namespace value_widgets_detail

using namespace value_widgets_detail;

// Builds the one layout shared by Set Position, Goto and Backlash; the template id chooses the
// feed row and the buttons. The model's m_pCore must be set before this call, because
// FourthRowCollapsed reads the axis count while the rows are being laid out. With no core the
// count is 0 and the fourth row is hidden.
std::unique_ptr<vm::ui::Dialog> MakeSetValueDialog(CDlgSetValue& model, QWidget* parent) {
  auto dialog = std::make_unique<vm::ui::Dialog>(model, parent);
  const int templateId = model.TemplateId();
  // A caption set by the caller wins over the template's title, as with RunSetPosition, which
  // loads its own.
  dialog->setWindowTitle(QString::fromStdString(model.m_strCaption.empty() ? TemplateCaption(templateId) : model.m_strCaption));
  ConnectSmartEditHider(model, dialog.get());
  auto* layout = new QVBoxLayout(dialog.get());
  auto* rows = new QGridLayout;
  for (int i = 0; i < 4; ++i) {
    // Captions and units start empty; CDlgSetValue::LoadRowLabels fills them once the dialog is
    // initialised.
    QLabel* caption = BoundLabel(*dialog, kIdcAxisLabels[i], "");
    QLineEdit* edit = Field(*dialog, model, kIdcAxisField0 + i);
    QLabel* unit = BoundLabel(*dialog, kIdcAxisUnits[i], "");
    caption->setBuddy(edit);
    rows->addWidget(caption, i, 0);
    rows->addWidget(edit, i, 1);
    rows->addWidget(unit, i, 2);
    // Without a rotary axis the fourth row folds away and what lies below moves up.
    if (i == 3 && model.FourthRowCollapsed()) {
      // The three widgets are hidden rather than left out, so their ids stay bound and the model
      // can still set texts on them or disable the field.
      caption->hide();
      edit->hide();
      unit->hide();
    }
  }
  // Must agree with the models: CDlgGoto and CDlgSetBacklash register kIdcFeedField, while
  // CDlgSetPosition has no feed.
  const bool feedRow = templateId == kIddGoto || templateId == kIddBacklash;
  if (feedRow) {
    QLabel* caption = BoundLabel(*dialog, kIdcFeedCaption, "&Feed:");
    QLineEdit* edit = Field(*dialog, model, kIdcFeedField);
    caption->setBuddy(edit);
    rows->addWidget(caption, 4, 0);
    rows->addWidget(edit, 4, 1);
    rows->addWidget(BoundLabel(*dialog, kIdcFeedUnit, ""), 4, 2);
  }
  layout->addLayout(rows);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  QPushButton* ok =
      BoundButton(*dialog, vm::ui::kIdOk, templateId == kIddGoto ? "&GO" : (templateId == kIddBacklash ? "&OK" : "OK"));
  ok->setDefault(true);
  buttons->addWidget(ok);
  // CDlgGoto maps this id to its own handler, so the button belongs to the Goto template alone.
  if (templateId == kIddGoto) buttons->addWidget(BoundButton(*dialog, kIdcGoRapid, "Go &Rapid"));
  buttons->addWidget(BoundButton(*dialog, vm::ui::kIdCancel, "Cancel"));
  layout->addLayout(buttons);
  return dialog;
}

std::unique_ptr<vm::ui::Dialog> MakeSoftLimitsDialog(CDlgSoftLimits& model, QWidget* parent) {
  auto dialog = std::make_unique<vm::ui::Dialog>(model, parent);
  dialog->setWindowTitle(QStringLiteral("Setup Soft Limits"));
  ConnectSmartEditHider(model, dialog.get());
  auto* layout = new QVBoxLayout(dialog.get());
  auto* grid = new QGridLayout;
  // Id 0 is given to the headings and the note, whose text is fixed and which the model does not
  // address.
  grid->addWidget(BoundLabel(*dialog, 0, "Negative"), 0, 1, Qt::AlignHCenter);
  grid->addWidget(BoundLabel(*dialog, 0, "Positive"), 0, 2, Qt::AlignHCenter);
  // These ids do not run in sequence. Both arrays must list the rows in the same order as
  // captionIds and unitIds in CDlgSoftLimits::OnInitDialog, or a row would show another axis's
  // letter or unit.
  const int captions[3] = {1025, 1027, 1028};
  const int units[3] = {1026, 1003, 1004};
  for (int a = 0; a < 3; ++a) {
    grid->addWidget(BoundLabel(*dialog, captions[a], ""), a + 1, 0);
    // Column 1 takes the negative limit and column 2 the positive one, matching the headings
    // above; the positive fields reuse the ids of the ordinary axis fields.
    grid->addWidget(Field(*dialog, model, kIdcSoftNegative[a]), a + 1, 1);
    grid->addWidget(Field(*dialog, model, kIdcAxisField0 + a), a + 1, 2);
    grid->addWidget(BoundLabel(*dialog, units[a], ""), a + 1, 3);
  }
  layout->addLayout(grid);
  auto* enable = new QCheckBox(QStringLiteral("&Enable Soft Limits"), dialog.get());
  dialog->Bind(kIdcEnableSoftLimits, enable);
  layout->addWidget(enable);
  auto* note = BoundLabel(*dialog, 0, "NOTE: Soft Limits will not be in effect until the machine has been Homed.");
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addWidget(dialog->MakeOkCancelButtons());
  return dialog;
}

std::unique_ptr<vm::ui::Dialog> MakeInputValueDialog(CDlgInputValue& model, QWidget* parent) {
  auto dialog = std::make_unique<vm::ui::Dialog>(model, parent);
  dialog->setWindowTitle(model.m_strCaption.empty() ? QStringLiteral("Input Value") : QString::fromStdString(model.m_strCaption));
  auto* layout = new QVBoxLayout(dialog.get());
  QLabel* prompt = BoundLabel(*dialog, kIdcPromptText, "");
  prompt->setWordWrap(true);
  // QLabel guesses the format by default, so a prompt containing tags would be rendered as rich
  // text. Plain text shows it exactly as the program wrote it.
  prompt->setTextFormat(Qt::PlainText);
  layout->addWidget(prompt);
  layout->addWidget(Field(*dialog, model, kIdcPromptValue));
  layout->addWidget(dialog->MakeOkCancelButtons());
  // A stop of the program that asked ends the prompt within a second.
  auto* timer = new QTimer(dialog.get());
  timer->setInterval(1000);
  // The lambda holds the model by reference, so the model must outlive the dialog. Using the
  // dialog as context ends the connection when the dialog is destroyed.
  QObject::connect(timer, &QTimer::timeout, dialog.get(), [&model] { model.OnTimer(); });
  timer->start();
  return dialog;
}

// Finds the builder by the model's dynamic type. CDlgGoto, CDlgSetBacklash and CDlgSetPosition all
// match the CDlgSetValue test and are told apart later by template id; a subclass needing its own
// window would have to be tested before its base. A model of no listed type gives nullptr.
std::unique_ptr<vm::ui::Dialog> WidgetModalRunner::Make(vm::ui::DialogModel& dialog) {
  if (auto* value = dynamic_cast<CDlgSetValue*>(&dialog)) return MakeSetValueDialog(*value, parent_);
  if (auto* limits = dynamic_cast<CDlgSoftLimits*>(&dialog)) return MakeSoftLimitsDialog(*limits, parent_);
  if (auto* input = dynamic_cast<CDlgInputValue*>(&dialog)) return MakeInputValueDialog(*input, parent_);
  if (auto* cs = dynamic_cast<CDlgSetupCS*>(&dialog)) return MakeSetupCSDialog(*cs, parent_);
  if (auto* offsets = dynamic_cast<CDlgOffsets*>(&dialog)) return MakeOffsetsDialog(*offsets, parent_);
  if (auto* refPt = dynamic_cast<CDlgRefPt*>(&dialog)) return MakeRefPtDialog(*refPt, parent_);
  return nullptr;
}

// A model without a window counts as cancelled, so the Run methods that wait for kIdOk leave the
// core unchanged.
int WidgetModalRunner::DoModal(vm::ui::DialogModel& dialog) {
  std::unique_ptr<vm::ui::Dialog> window = Make(dialog);
  return window != nullptr ? window->DoModal() : vm::ui::kIdCancel;
}
