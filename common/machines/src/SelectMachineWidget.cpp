/*
 * Builds the Qt dialog for choosing a machine and runs it over a CDlgSelectMachineCfg model.
 * Widgets are bound to the model's control ids, a listener refills the list from the model, and
 * double clicks go back to it. InstallSelectMachineWidget registers this as the model's runner, so
 * it must be called before a dialog is wanted.
 */
#include "common/machines/SelectMachineWidget.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "common/machines/DlgSelectMachineCfg.h"
#include "platform/ui/Dialog.h"

int RunSelectMachineWidget(CDlgSelectMachineCfg& model, QWidget* parent) {
  vm::ui::Dialog dialog(model, parent);
  dialog.setWindowTitle(QString::fromUtf8(CDlgSelectMachineCfg::kCaption));
  auto* layout = new QGridLayout(&dialog);

  auto* list = new QListWidget(&dialog);
  list->setObjectName(QStringLiteral("machineList"));
  layout->addWidget(list, 0, 0, 1, 3);
  dialog.Bind(CDlgSelectMachineCfg::kIdList, list);
  // Rows are added in the order of Entries(), so a row number means the same record in the widget
  // and the model; sorting the widget itself would break that.
  model.SetListListener([&model, list] {
    list->clear();
    for (const MachineIdent* record : model.Entries()) {
      list->addItem(QString::fromStdString(record->m_strDescription));
    }
  });
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog,
                   [&model](QListWidgetItem*) { model.OnDoubleClick(); });

  if (model.GetBuild() == CDlgSelectMachineCfg::Build::Veldmark) {
    layout->addWidget(new QLabel(QStringLiteral("Current Configuration:"), &dialog), 1, 0);
    auto* inUse = new QLabel(QStringLiteral("Static"), &dialog);
    inUse->setObjectName(QStringLiteral("inUse"));
    inUse->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    inUse->setTextFormat(Qt::PlainText);
    layout->addWidget(inUse, 1, 1, 1, 2);
    dialog.Bind(CDlgSelectMachineCfg::kIdInUse, inUse);
  }

  auto* buttons = new QHBoxLayout;
  auto* select = new QPushButton(QStringLiteral("&Select"), &dialog);
  select->setDefault(true);
  auto* showAll = new QPushButton(QStringLiteral("Show &All"), &dialog);
  showAll->setObjectName(QStringLiteral("showAll"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
  buttons->addWidget(select);
  buttons->addWidget(showAll);
  buttons->addWidget(cancel);
  layout->addLayout(buttons, 2, 0, 1, 3);
  dialog.Bind(vm::ui::kIdOk, select);
  dialog.Bind(CDlgSelectMachineCfg::kIdShowAll, showAll);
  dialog.Bind(vm::ui::kIdCancel, cancel);

  const int result = dialog.DoModal();
  // The listener captures the list widget, which is destroyed with the dialog on return, while the
  // model belongs to the caller and lives on.
  model.SetListListener(nullptr);
  return result;
}

void InstallSelectMachineWidget() {
  CDlgSelectMachineCfg::SetRunner(
      [](CDlgSelectMachineCfg& model) { return RunSelectMachineWidget(model, nullptr); });
}
