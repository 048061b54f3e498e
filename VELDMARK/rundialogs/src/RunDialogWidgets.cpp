/*
 * Builds the Qt widgets of the run settings and run start dialogs and binds them to their models
 * by control id. OnRunSettings shows the first through RunSettingsCommand, and RunStartPrompt
 * shows the second and hands back the chosen document and line. While the start dialog is up, a
 * QTimer calls its model's OnTimer, so the dialog can end without a click.
 */
#include "VELDMARK/rundialogs/RunDialogWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "VELDMARK/rundialogs/DlgRunSet.h"
#include "VELDMARK/rundialogs/DlgRunStart.h"
#include "VELDMARK/rundialogs/MsgBarHost.h"
#include "VELDMARK/rundialogs/RunDialogIds.h"

namespace veld {

RunSettingsDialog::RunSettingsDialog(CDlgRunSet& model, QWidget* parent) : Dialog(model, parent) {
  setWindowTitle(QStringLiteral("Run Settings"));
  struct Box {
    int id;
    const char* caption;
  };
  // Row order is display order, and the ids must be those CDlgRunSet::DoDataExchange uses. The
  // letter after '&' is the Alt key and differs in each row: Single Step has S, so Optional Stop
  // takes T and Optional Skip takes K.
  static const Box kBoxes[] = {
      {kIdcEnableSubprograms, "&Enable Subprograms"},
      {kIdcSingleStep, "&Single Step"},
      {kIdcVerifyWhileRunning, "&Verify While Running"},
      {kIdcArcCentersIncremental, "&Arc Centers Incremental"},
      {kIdcOptionalStop, "Optional S&top"},
      {kIdcOptionalSkip, "Optional S&kip"},
      {kIdcRestoreUnitMode, "Restore &Unit Mode When Done"},
      {kIdcWarningsAsErrors, "Treat &Warnings as Errors"},
  };
  auto* layout = new QVBoxLayout(this);
  for (const Box& box : kBoxes) {
    auto* check = new QCheckBox(QString::fromUtf8(box.caption), this);
    check->setObjectName(QStringLiteral("check%1").arg(box.id));
    layout->addWidget(check);
    Bind(box.id, check);
  }
  layout->addWidget(MakeOkCancelButtons());
}

RunStartDialog::RunStartDialog(CDlgRunStart& model, QWidget* parent) : Dialog(model, parent) {
  setWindowTitle(QString::fromStdString(model.Caption()));
  auto* layout = new QGridLayout(this);
  auto* documents = new QComboBox(this);
  documents->setObjectName(QStringLiteral("documents"));
  // The combo box index serves as the model's selection, so items must keep the order of
  // Documents(); sorting them here would make ChosenDocument return a different program.
  for (const RunDocumentEntry& entry : model.Documents()) {
    documents->addItem(QString::fromStdString(entry.title));
  }
  auto* line = new QLineEdit(this);
  line->setObjectName(QStringLiteral("startLine"));
  auto* runSettings = new QPushButton(QStringLiteral("R&un Settings..."), this);
  runSettings->setObjectName(QStringLiteral("runSettings"));
  auto* verifySettings = new QPushButton(QStringLiteral("V&erify Settings..."), this);
  verifySettings->setObjectName(QStringLiteral("verifySettings"));
  // The labels' '&' marks the key that moves to their field (Alt+P, Alt+S).
  auto* documentsLabel = new QLabel(QStringLiteral("&Program:"), this);
  documentsLabel->setBuddy(documents);
  auto* lineLabel = new QLabel(QStringLiteral("&Start at line:"), this);
  lineLabel->setBuddy(line);
  layout->addWidget(documentsLabel, 0, 0);
  layout->addWidget(documents, 0, 1);
  layout->addWidget(lineLabel, 1, 0);
  layout->addWidget(line, 1, 1);
  layout->addWidget(runSettings, 2, 0);
  layout->addWidget(verifySettings, 2, 1);
  layout->addWidget(MakeOkCancelButtons(QString::fromStdString(model.OkText())), 3, 0, 1, 2);
  Bind(kIdcRunDocuments, documents);
  Bind(kIdcStartLine, line);
  Bind(kIdcRunSettingsButton, runSettings);
  Bind(kIdcVerifySettingsButton, verifySettings);

  // An opener set beforehand is kept. The default one captures this dialog as parent, so it may be
  // called only while the dialog exists.
  if (!model.HasRunSettingsOpener()) {
    model.SetRunSettingsOpener([this, &model] { OnRunSettings(model.Core(), this); });
  }

  timer_ = new QTimer(this);  // stopped with the dialog
  timer_->setInterval(static_cast<int>(kRunStartTimerMs));
  // The lambda holds the model by reference, so the model must outlive the dialog.
  QObject::connect(timer_, &QTimer::timeout, this, [&model] { model.OnTimer(); });
}

void RunStartDialog::showEvent(QShowEvent* event) {
  Dialog::showEvent(event);
  if (QWidget* owner = parentWidget()) {
    const QRect frame = owner->frameGeometry();
    // rect().center() is half the dialog's own size, which turns the owner's centre into a
    // top-left corner: centre (500, 400) and a 301 by 201 dialog give (350, 300).
    move(frame.center() - rect().center());
  }
  // Started on show, not in the constructor, so the input cannot confirm a dialog that is not yet
  // on screen.
  timer_->start();
}

bool OnRunSettings(CtlCore* core, QWidget* parent) {
  return RunSettingsCommand(core, [parent](CDlgRunSet& model) {
    RunSettingsDialog dialog(model, parent);
    return dialog.DoModal();
  });
}

bool RunStartPrompt(const std::vector<RunDocumentEntry>& documents, void* preselected, int firstLine,
                    bool verify, CtlCore* core, MsgBarHost* host, QWidget* parent, void** chosen,
                    int* startLine) {
  // Stands in when host is null. It is declared before the model that receives it, so it is
  // destroyed after it.
  MsgBarHost fallback;
  CDlgRunStart model(documents, preselected, firstLine, verify, core, host != nullptr ? *host : fallback);
  RunStartDialog dialog(model, parent);
  // On cancel neither output is written; on OK each is written only if its pointer is not null.
  if (dialog.DoModal() != vm::ui::kIdOk) return false;
  if (chosen != nullptr) *chosen = model.ChosenDocument();
  if (startLine != nullptr) *startLine = model.StartLine();
  return true;
}

}  // namespace veld
