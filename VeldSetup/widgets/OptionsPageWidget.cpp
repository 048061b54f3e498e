/*
 * Builds the Options page of the configuration sheet and runs the reinstall dialog, both as views
 * of models that hold the real data. Lists are filled from the model through a callback, and the
 * operator's ticks, selections and clicks go back to the model as row numbers or control
 * identifiers. Row i of a list therefore has to stand for entry i of its model. Filling a list
 * raises the same Qt signals as the operator does, so both lists silence their handlers meanwhile:
 * the page's with a flag, the dialog's with a signal blocker.
 */
#include "OptionsPageWidget.h"

#include <QDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "VeldSetup/DlgReinstall.h"
#include "VeldSetup/PropOptions.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/PropertySheet.h"

namespace options_widget_detail {

// The page is laid out as its dialog template: fixed places, in pixels.
constexpr int kPageWidth = 440;
constexpr int kPageHeight = 270;

void Bind(vm::ui::WidgetControls& controls, int id, QWidget* widget) {
  controls.Bind(id, widget);
  vm::ui::SetControlId(widget, id);
}

// Shows the page's lines: text, check box, selection; the operator's changes go to the page.
class OptionList : public QListWidget {
 public:
  OptionList(CPropOptions& page, QWidget* parent) : QListWidget(parent), page_(page) {
    // A name wider than the list goes on over as many lines as it needs, whole (with the "..."
    // that marks an option with more settings at its end). The list never scrolls sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrap(true);
    setTextElideMode(Qt::ElideNone);
    setResizeMode(QListView::Adjust);
    // Qt reports row -1 when no item is current, and SelectLine receives that value unchanged.
    QObject::connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
      if (!syncing_) page_.SelectLine(row);
    });
    // Qt raises this signal for changes of text and flags as well as of the check box, so the page
    // is told the present check state, not that it differs from before.
    QObject::connect(this, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
      if (syncing_) return;
      page_.OnCheckChanged(row(item), item->checkState() == Qt::Checked);
    });
    // A double click is two single clicks on the check box's line: nothing more.
    QObject::connect(this, &QListWidget::itemDoubleClicked, this, [](QListWidgetItem*) {});
  }
  // Makes the rows match the page's lines by reusing items instead of clearing the list. With 5
  // rows and 3 lines the last two items go; with 3 rows and 5 lines three are rewritten and two
  // added.
  void Sync() {
    // Without the flag, the setters below would reach the page as if the operator had ticked or
    // selected something.
    syncing_ = true;
    const auto& lines = page_.Lines();
    while (count() > static_cast<int>(lines.size())) delete takeItem(count() - 1);
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
      // An item constructed with the list as parent is appended to it at once, so count() grows
      // with i and the new item lands on row i.
      QListWidgetItem* it = i < count() ? item(i) : new QListWidgetItem(this);
      // Qt::ItemIsEditable is left out, so the operator can tick a line but not retype its text.
      it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      const QString text = QString::fromStdString(lines[static_cast<std::size_t>(i)].text);
      it->setText(text);
      it->setToolTip(text);  // the whole name of a line cut short
      it->setCheckState(lines[static_cast<std::size_t>(i)].checked ? Qt::Checked : Qt::Unchecked);
    }
    // The selection comes after the rows, since the row has to exist, and before the flag is
    // cleared, so that SelectLine is not called back.
    setCurrentRow(page_.Selection());
    syncing_ = false;
  }

 private:
  // Held by reference: the page must outlive the list.
  CPropOptions& page_;
  bool syncing_ = false;
};

}  // namespace options_widget_detail

using namespace options_widget_detail;

QWidget* MakeOptionsPage(vm::ui::PropertySheet& window, CPropOptions& page) {
  auto* widget = new QWidget;
  widget->setFixedSize(kPageWidth, kPageHeight);
  auto* list = new OptionList(page, widget);
  list->setGeometry(10, 10, 200, 180);
  auto* note = new QLabel(QStringLiteral("Options with '...' have more settings."), widget);
  note->setGeometry(10, 192, 200, 30);
  note->setWordWrap(true);
  auto* remove = new QPushButton(QStringLiteral("&Remove"), widget);
  remove->setGeometry(10, 228, 70, 28);
  auto* reinstall = new QPushButton(QStringLiteral("Re&install..."), widget);
  reinstall->setGeometry(85, 228, 75, 28);
  // Starts disabled, and nothing in this function enables it.
  reinstall->setEnabled(false);
  auto* recalc = new QPushButton(QStringLiteral("Re&calc Files"), widget);
  recalc->setGeometry(220, 228, 90, 28);
  auto* defaults = new QPushButton(QStringLiteral("Defa&ults"), widget);
  defaults->setGeometry(340, 228, 90, 28);
  auto* settings = new QGroupBox(QStringLiteral("Option Settings"), widget);
  settings->setGeometry(220, 10, 210, 150);
  // An empty label that only marks out a place; its rectangle becomes m_panelRect below.
  auto* area = new QLabel(widget);
  area->setGeometry(230, 30, 190, 122);
  auto* help = new QLabel(widget);
  help->setGeometry(220, 165, 210, 58);
  help->setWordWrap(true);
  help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  help->setObjectName(QStringLiteral("helpText"));

  vm::ui::WidgetControls& controls = window.AddPage(page, widget);
  Bind(controls, CPropOptions::kIdList, list);
  Bind(controls, CPropOptions::kIdPanelArea, area);
  Bind(controls, CPropOptions::kIdHelpText, help);
  const std::pair<int, QPushButton*> buttons[] = {{CPropOptions::kIdRemove, remove},
                                                  {CPropOptions::kIdReinstall, reinstall},
                                                  {CPropOptions::kIdRecalc, recalc},
                                                  {CPropOptions::kIdDefaults, defaults}};
  for (const auto& [id, button] : buttons) {
    Bind(controls, id, button);
    // `id = id` makes a copy of the structured binding, which C++17 does not let a lambda capture
    // by its plain name.
    QObject::connect(button, &QPushButton::clicked, button, [&page, id = id] { page.OnCommand(id); });
  }
  page.m_pageWindow = widget;
  // Coordinates are relative to the page widget, which is the label's parent. Right and bottom are
  // computed as left + width and top + height because QRect::right() and bottom() give one less:
  // here the edges are 230, 30, 420 and 152, not 419 and 151.
  const QRect rect = area->geometry();
  page.m_panelRect[0] = rect.left();
  page.m_panelRect[1] = rect.top();
  page.m_panelRect[2] = rect.left() + rect.width();
  page.m_panelRect[3] = rect.top() + rect.height();
  page.m_hiddenKeysHeld = [] {
    // queryKeyboardModifiers asks for the keys' state at this moment, while keyboardModifiers
    // would give the state as of the last event received. Both Shift and Ctrl have to be down.
    const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
    return (keys & Qt::ShiftModifier) && (keys & Qt::ControlModifier);
  };
  // An identifier with no control below the page widget is passed over.
  page.m_hideControl = [widget](int id) {
    if (QWidget* control = vm::ui::FindControl(widget, id)) control->hide();
  };
  // The list stays empty until the page first calls this.
  page.m_listChanged = [list] { list->Sync(); };
  return widget;
}

// The dialog's list is filled only when the model calls m_itemsChanged, so that callback has to be
// in place before DoModal.
int RunReinstallWidget(CDlgReinstall& dialog) {
  vm::ui::Dialog window(dialog);
  window.setWindowTitle(QString::fromUtf8(CDlgReinstall::kCaption));
  auto* layout = new QVBoxLayout(&window);
  auto* top = new QLabel(QString::fromUtf8(CDlgReinstall::kTextCheck));
  top->setWordWrap(true);
  layout->addWidget(top);
  auto* group = new QGroupBox(QStringLiteral("Removed &Options"));
  auto* groupLayout = new QVBoxLayout(group);
  auto* list = new QListWidget;
  groupLayout->addWidget(list);
  layout->addWidget(group);
  auto* warning = new QLabel(QString::fromUtf8(CDlgReinstall::kTextWarning));
  warning->setWordWrap(true);
  layout->addWidget(warning);
  auto* buttons = new QHBoxLayout;
  auto* reinstall = new QPushButton(QStringLiteral("Re&install..."));
  reinstall->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("&Cancel"));
  buttons->addStretch();
  buttons->addWidget(reinstall);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  window.Bind(CDlgReinstall::kIdList, list);
  window.Bind(CDlgReinstall::kIdReinstall, reinstall);
  window.Bind(vm::ui::kIdCancel, cancel);
  // The items come from the model once it has initialised.
  QObject::connect(list, &QListWidget::itemChanged, list, [&dialog, list](QListWidgetItem* item) {
    // The row number serves as the index of the model's item, which holds because the callback
    // below adds items in the order of Items().
    dialog.SetChecked(list->row(item), item->checkState() == Qt::Checked);
  });
  dialog.m_itemsChanged = [&dialog, list] {
    // Each new item already belongs to the list when its check state is set, so without the
    // blocker every refill would call SetChecked.
    const QSignalBlocker block(list);
    list->clear();
    for (const auto& item : dialog.Items()) {
      auto* line = new QListWidgetItem(QString::fromStdString(item.text), list);
      line->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      line->setCheckState(item.checked ? Qt::Checked : Qt::Unchecked);
    }
  };
  const int result = window.DoModal();
  // The callback captures the list, which is destroyed with the window at the return, while the
  // model lives on in the caller.
  dialog.m_itemsChanged = nullptr;
  return result;
}
