/*
 * Builds two modal windows in code and runs each through vm::ui::Dialog. The delete dialog takes
 * its texts and control ids from the model it is given and returns how it was closed; the caller
 * then reads the choice from that model. The About box has nothing to hand back and runs over an
 * empty model.
 */
#include "DlgDeleteMachineWidget.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "TandrelArtwork.h"
#include "Tandrel/TandrelIds.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Message.h"

namespace tandrel {

int RunDeleteMachineDialog(CDlgDeleteMachine& dialog, QWidget* parent) {
  vm::ui::Dialog window(dialog, parent);
  window.setWindowTitle(QString::fromUtf8(CDlgDeleteMachine::kCaption));
  auto* layout = new QVBoxLayout(&window);
  auto* explanation = new QLabel(QString::fromUtf8(CDlgDeleteMachine::kExplanation));
  layout->addWidget(explanation);
  auto* group = new QGroupBox(QString::fromUtf8(CDlgDeleteMachine::kQuestion));
  auto* disable = new QRadioButton(QString::fromUtf8(CDlgDeleteMachine::kDisableText));
  auto* eliminate = new QRadioButton(QString::fromUtf8(CDlgDeleteMachine::kEliminateText));
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(disable);
  groupLayout->addWidget(eliminate);
  layout->addWidget(group);
  layout->addWidget(window.MakeOkCancelButtons());
  // Binding connects each radio button with the model under its id; an unbound button would be
  // shown but its choice would not reach the caller.
  window.Bind(CDlgDeleteMachine::kIdDisable, disable);
  window.Bind(CDlgDeleteMachine::kIdEliminate, eliminate);
  return window.DoModal();
}

void RunAboutBox(QWidget* parent) {
  vm::ui::DialogModel model;
  vm::ui::Dialog window(model, parent);
  window.setObjectName(QStringLiteral("aboutBox"));
  window.setWindowTitle(QString::fromUtf8(kAboutTitle));
  auto* layout = new QHBoxLayout(&window);
  auto* icon = new QLabel;
  icon->setPixmap(TandrelIconImage());
  layout->addWidget(icon, 0, Qt::AlignTop);
  auto* text = new QLabel(QString::fromUtf8(kAboutText));
  text->setObjectName(QStringLiteral("aboutText"));
  layout->addWidget(text, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  // This button box is made by hand, so its OK button must be bound to the id itself.
  window.Bind(vm::ui::kIdOk, buttons->button(QDialogButtonBox::Ok));
  layout->addWidget(buttons, 0, Qt::AlignTop);
  window.DoModal();
}

}  // namespace tandrel
