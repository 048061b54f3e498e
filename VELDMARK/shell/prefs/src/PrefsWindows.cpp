/*
 * Builds the Qt windows for the password dialogs and the preferences sheet and ties their widgets
 * to page and dialog models that know nothing of Qt. Each page builder first adds its page to the
 * sheet window, which returns the control table, and then binds widgets under the identifiers the
 * model uses. Buttons send commands back to the page, while the rights and log lists talk to their
 * pages directly and are filled after they are shown. The models are held by reference throughout,
 * so they must outlive the windows.
 */
#include "VELDMARK/shell/prefs/PrefsWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTimer>

#include <functional>
#include <QVBoxLayout>

#include "VELDMARK/shell/AdminPassword.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/Message.h"

namespace {

// Qt stops typed or pasted input at the length limit, so an entry that is too long is cut in the
// field before the model gets to see it.
QLineEdit* PasswordEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setEchoMode(QLineEdit::Password);
  edit->setMaxLength(static_cast<int>(kMaxAdminPasswordLength));
  return edit;
}

// Registers the number twice: in the table, where the model finds the widget by its identifier,
// and on the widget itself. Both must carry the same number.
void Bind(vm::ui::WidgetControls& controls, int id, QWidget* widget) {
  controls.Bind(id, widget);
  vm::ui::SetControlId(widget, id);
}

// A button or radio button sends its identifier to the page as a command.
void BindCommand(vm::ui::WidgetControls& controls, vm::ui::PropertyPageModel& page, int id, QAbstractButton* button) {
  Bind(controls, id, button);
  // clicked comes from the operator's click and not from setChecked, so a model that sets a radio
  // button while loading its values triggers no command. The button is also the context object,
  // which ends the connection when it is destroyed; the page is captured by reference and has to
  // live at least as long.
  QObject::connect(button, &QAbstractButton::clicked, button, [&page, id] { page.OnCommand(id); });
}

// The ampersand in the text marks the Alt shortcut. The box is a child of parent but in no layout
// yet; placing it is up to the caller.
QCheckBox* Check(QWidget* parent, vm::ui::WidgetControls& controls, int id, const char* text) {
  auto* box = new QCheckBox(QString::fromUtf8(text), parent);
  Bind(controls, id, box);
  return box;
}

// Runs fill once the widget is shown and its page has initialised (the next turn of the loop).
class FillOnShow : public QObject {
 public:
  // Being a child of the widget, the filter is deleted together with it, which is why callers
  // create it with a bare new and keep no pointer.
  FillOnShow(QWidget* widget, std::function<void()> fill) : QObject(widget), fill_(std::move(fill)) {
    widget->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A zero timer fires once control is back in the event loop, after the code that is showing
    // the page has finished. Every Show event starts one, also when the operator returns to a tab,
    // so fill must itself check whether there is anything left to do. With this as context, a
    // pending call is dropped if the filter dies first.
    if (event->type() == QEvent::Show) QTimer::singleShot(0, this, [this] { fill_(); });
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> fill_;
};

// The page has to be added before any check box is made, because AddPage returns the table the
// boxes are bound in. The other page builders follow the same order.
QWidget* ControlPage(vm::ui::PropertySheet& window, CDlgPrefControl& page) {
  auto* widget = new QWidget;
  auto& controls = window.AddPage(page, widget);
  auto* layout = new QVBoxLayout(widget);
  layout->addWidget(Check(widget, controls, kIdcPrefRapidOverride, "&Allow Feed Rate Override to affect Rapid Moves"));
  layout->addWidget(Check(widget, controls, kIdcPrefSafeRapids, "Use &Safe Rapid Moves"));
  layout->addWidget(
      Check(widget, controls, kIdcPrefSoftwareOverrides, "&Enable Software Feed Rate and Spindle Speed Overrides"));
  layout->addStretch(1);
  return widget;
}

QWidget* EditorPage(vm::ui::PropertySheet& window, CDlgPrefEditor& page) {
  auto* widget = new QWidget;
  auto& controls = window.AddPage(page, widget);
  auto* layout = new QGridLayout(widget);
  auto* autoSave = new QGroupBox(QStringLiteral("AutoSave"), widget);
  auto* saveLayout = new QGridLayout(autoSave);
  saveLayout->addWidget(Check(autoSave, controls, kIdcPrefAutoSave, "Save when &idle"), 0, 0);
  auto* every = new QLabel(QStringLiteral("E&very:"), autoSave);
  auto* delay = new QLineEdit(autoSave);
  // The buddy makes the label's shortcut, Alt+V, move the focus to the delay field; without it the
  // ampersand would have no target.
  every->setBuddy(delay);
  Bind(controls, kIdcPrefAutoSaveDelay, delay);
  saveLayout->addWidget(every, 1, 0);
  saveLayout->addWidget(delay, 1, 1);
  saveLayout->addWidget(new QLabel(QStringLiteral("minutes"), autoSave), 1, 2);
  saveLayout->addWidget(Check(autoSave, controls, kIdcPrefSaveBeforeRun, "Save Before &Running"), 2, 0, 1, 3);
  // Bound but hidden and left out of the layout: the page model still finds a control under this
  // identifier, though the operator does not see it.
  QCheckBox* prompt = Check(autoSave, controls, kIdcPrefPromptBeforeSave, "&Prompt Before AutoSaving");
  prompt->hide();
  auto* backups = new QPushButton(QStringLiteral("Set Directory for &Backups..."), autoSave);
  BindCommand(controls, page, kIdcPrefBackupFolder, backups);
  saveLayout->addWidget(backups, 3, 0, 1, 3);
  layout->addWidget(autoSave, 0, 0, 1, 2);
  layout->addWidget(Check(widget, controls, kIdcPrefShowSyntax, "Hilite Comments"), 1, 0);
  layout->addWidget(Check(widget, controls, kIdcPrefQuickRun, "&Quick Run/Verify by Default"), 1, 1);
  layout->addWidget(Check(widget, controls, kIdcPrefLockFiles, "&Lock Files When Opened"), 2, 0);
  auto* files = new QGroupBox(QStringLiteral("Files"), widget);
  auto* form = new QGridLayout(files);
  auto* extLabel = new QLabel(QStringLiteral("&Extension:"), files);
  auto* ext = new QLineEdit(files);
  // Three characters hold an extension such as TAP.
  ext->setMaxLength(3);
  extLabel->setBuddy(ext);
  Bind(controls, kIdcPrefDefaultExt, ext);
  auto* dirLabel = new QLabel(QStringLiteral("&Directory:"), files);
  auto* dir = new QLineEdit(files);
  // Read-only blocks typing but not text set by the program, so the folder changes through the Set
  // button's command and not by hand.
  dir->setReadOnly(true);
  dir->setMaxLength(255);
  dirLabel->setBuddy(dir);
  Bind(controls, kIdcPrefDefaultDir, dir);
  auto* set = new QPushButton(QStringLiteral("&Set..."), files);
  BindCommand(controls, page, kIdcPrefSetDefaultDir, set);
  form->addWidget(extLabel, 0, 0);
  form->addWidget(ext, 0, 1);
  form->addWidget(dirLabel, 1, 0);
  form->addWidget(dir, 1, 1);
  form->addWidget(set, 1, 2);
  layout->addWidget(files, 3, 0, 1, 2);
  return widget;
}

// The rights list: a square crossed by both diagonals for an allowed command, the name beside it
// in the button-text colour, or grey when the command is denied.
class RightsDelegate : public QStyledItemDelegate {
 public:
  RightsDelegate(CDlgPrefSecurity& page, QObject* parent) : QStyledItemDelegate(parent), page_(page) {}
  // Row numbers index the page's lines directly, so the list must keep the order of Lines(). The
  // right is read from the page's table at paint time, which means that a repaint is enough to
  // show a change.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto& lines = page_.Lines();
    // The list and the page's lines are filled separately; a row without a line is left blank
    // instead of reading past the end.
    if (index.row() < 0 || index.row() >= static_cast<int>(lines.size())) return;
    const auto& line = lines[static_cast<std::size_t>(index.row())];
    const bool allowed = page_.m_table.IsAllowed(line.command);
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QPalette& pal = option.palette;
    // The painter is shared with the view and the other rows, so the pen set here is undone by the
    // restore at the end.
    painter->save();
    // A selected row swaps the two palette colours: text colour as background, base colour as ink.
    painter->fillRect(option.rect, selected ? pal.color(QPalette::WindowText) : pal.color(QPalette::Base));
    const QColor ink = selected ? pal.color(QPalette::Base) : pal.color(QPalette::WindowText);
    // In a row 20 pixels high that starts at x = 0, the side is 16 and the box covers x 3 to 18;
    // the text then begins at 18 + 7 = 25.
    const int side = option.rect.height() - 4;
    const QRect box(option.rect.left() + 3, option.rect.top() + 2, side, side);
    painter->setPen(ink);
    // A one-pixel pen draws an outline one pixel wider and higher than its rectangle, so the
    // rectangle is reduced by one to stay inside the box.
    painter->drawRect(box.adjusted(0, 0, -1, -1));
    if (allowed) {
      painter->drawLine(box.topLeft(), box.bottomRight());
      painter->drawLine(box.topRight(), box.bottomLeft());
    }
    // Grey wins over the selection: a denied command stays grey on the dark bar, and an allowed
    // one takes the ink of the selected row.
    const QColor text = allowed ? (selected ? ink : pal.color(QPalette::ButtonText)) : QColor(Qt::gray);
    painter->setPen(text);
    // Only the left edge moves. Subtracting the row's left turns the box's absolute position into
    // an offset, so the result also holds in a view that does not start at zero.
    painter->drawText(option.rect.adjusted(box.right() + 7 - option.rect.left(), 0, 0, 0),
                      Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(line.name));
    if (selected && (option.state & QStyle::State_HasFocus) != 0) {
      painter->setPen(Qt::DotLine);
      painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
  }

 private:
  CDlgPrefSecurity& page_;
};

// Double-click or Space inverts the selected line's right.
class RightsList : public QListWidget {
 public:
  RightsList(CDlgPrefSecurity& page, QWidget* parent) : QListWidget(parent), page_(page) {
    // A view does not take ownership of its delegate, so the list is given as its parent to have
    // it deleted with the list.
    setItemDelegate(new RightsDelegate(page, this));
    // Qt reports row -1 when no item is current, for instance after the list is cleared, so Select
    // also gets that value.
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) { page_.Select(row); });
    connect(this, &QListWidget::itemDoubleClicked, this, [this] { Toggle(); });
  }
  // Adds the items in the order of Lines(), which painting and selecting by row depend on.
  // Selecting row 0 at the end passes through currentRowChanged to the page, so the page's
  // selection starts in step with the list.
  void Fill() {
    clear();
    for (const auto& line : page_.Lines()) {
      auto* item = new QListWidgetItem(QString::fromStdString(line.name), this);
      item->setData(Qt::UserRole, line.command);
    }
    if (count() > 0) setCurrentRow(0);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Space is consumed here, so that the base class does not also act on it as a selection or
    // search key.
    if (event->key() == Qt::Key_Space) {
      Toggle();
      return;
    }
    QListWidget::keyPressEvent(event);
  }

 private:
  // The page decides whether the right may change; in user mode it refuses. Since the items
  // themselves stay the same, Qt sees no reason to repaint, and the viewport has to be told.
  void Toggle() {
    page_.ToggleSelected();
    viewport()->update();
  }
  CDlgPrefSecurity& page_;
};

QWidget* SecurityPage(vm::ui::PropertySheet& window, CDlgPrefSecurity& page) {
  auto* widget = new QWidget;
  auto& controls = window.AddPage(page, widget);
  auto* layout = new QGridLayout(widget);
  auto* listLabel = new QLabel(QStringLiteral("Allowed &Commands:"), widget);
  auto* list = new RightsList(page, widget);
  listLabel->setBuddy(list);
  Bind(controls, kIdcPrefRightsList, list);
  auto* hint = new QLabel(QStringLiteral("(Double-Click to enable/disable)"), widget);
  Bind(controls, kIdcPrefRightsHint, hint);
  auto* description = new QLabel(widget);
  description->setWordWrap(true);
  Bind(controls, kIdcPrefRightDescription, description);
  auto* mode = new QGroupBox(QStringLiteral("Default Mode"), widget);
  auto* modeLayout = new QVBoxLayout(mode);
  auto* user = new QRadioButton(QStringLiteral("&User"), mode);
  auto* admin = new QRadioButton(QStringLiteral("&Administrator"), mode);
  // Bound without a command: choosing a default mode does nothing at once, and the page picks the
  // choice up from the controls. The two buttons exclude each other because they share the group
  // box as parent.
  Bind(controls, kIdcPrefModeUser, user);
  Bind(controls, kIdcPrefModeAdministrator, admin);
  modeLayout->addWidget(user);
  modeLayout->addWidget(admin);
  auto* changeMode = new QPushButton(QStringLiteral("Change &Mode"), widget);
  auto* changePassword = new QPushButton(QStringLiteral("Change &Password"), widget);
  BindCommand(controls, page, kIdcPrefChangeMode, changeMode);
  BindCommand(controls, page, kIdcPrefChangePassword, changePassword);
  auto* modeLine = new QLabel(widget);
  Bind(controls, kIdcPrefModeLine, modeLine);
  layout->addWidget(listLabel, 0, 0);
  // The list spans rows 1 to 4, beside the mode group, both buttons and the mode line.
  layout->addWidget(list, 1, 0, 4, 1);
  layout->addWidget(hint, 5, 0);
  layout->addWidget(description, 6, 0, 1, 2);
  layout->addWidget(mode, 1, 1);
  layout->addWidget(changeMode, 2, 1);
  layout->addWidget(changePassword, 3, 1);
  layout->addWidget(modeLine, 4, 1);
  // The lines come from the page once it has read the table.
  new FillOnShow(list, [list, &page] {
    // A filled list is left alone when the page is shown again, as a refill would throw the
    // selection back to row 0. If the page has no lines yet, the next showing tries again.
    if (list->count() == 0 && !page.Lines().empty()) list->Fill();
  });
  return widget;
}

QWidget* LogsPage(vm::ui::PropertySheet& window, CPropLogs& page) {
  auto* widget = new QWidget;
  auto& controls = window.AddPage(page, widget);
  auto* layout = new QGridLayout(widget);
  auto* fault = new QRadioButton(QStringLiteral("Log To Fault File"), widget);
  auto* log = new QRadioButton(QStringLiteral("Log To Log File"), widget);
  auto* list = new QListWidget(widget);
  auto* description = new QLabel(widget);
  description->setWordWrap(true);
  Bind(controls, kIdcPrefLogItems, list);
  Bind(controls, kIdcPrefLogDescription, description);
  // Rebuilds the list from the page's ticks for the mask now chosen; used for the first fill and
  // after each switch between the two files.
  auto refill = [list, &page] {
    // Setting a check state emits itemChanged, which would write the ticks straight back into the
    // page while the list is half built. The blocker holds the list's signals until the rebuild is
    // done.
    const QSignalBlocker block(list);
    list->clear();
    for (std::size_t i = 0; i < page.Categories().size(); ++i) {
      auto* item = new QListWidgetItem(QString::fromStdString(page.Categories()[i].name), list);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(page.Ticked(static_cast<int>(i)) ? Qt::Checked : Qt::Unchecked);
    }
  };
  // These connections must come before the refill ones: Qt calls slots in the order they were
  // connected, so the page has already switched masks when refill asks for the ticks. The other
  // way round, the list would show the ticks of the mask just left.
  BindCommand(controls, page, kIdcPrefLogToFault, fault);
  BindCommand(controls, page, kIdcPrefLogToLog, log);
  QObject::connect(fault, &QRadioButton::clicked, list, refill);
  QObject::connect(log, &QRadioButton::clicked, list, refill);
  QObject::connect(list, &QListWidget::itemChanged, list, [list, &page](QListWidgetItem* item) {
    // The row is the category's index, as refill adds the items in the order of Categories().
    page.SetTicked(list->row(item), item->checkState() == Qt::Checked);
  });
  QObject::connect(list, &QListWidget::currentRowChanged, list, [&page](int row) { page.Select(row); });
  new FillOnShow(list, [list, refill] {
    if (list->count() == 0) refill();
  });
  auto* items = new QLabel(QStringLiteral("Log Items"), widget);
  layout->addWidget(fault, 0, 0);
  layout->addWidget(log, 0, 1);
  layout->addWidget(items, 1, 0);
  layout->addWidget(list, 2, 0, 1, 2);
  layout->addWidget(description, 3, 0, 1, 2);
  return widget;
}

QWidget* MiscPage(vm::ui::PropertySheet& window, CPrefOther& page) {
  auto* widget = new QWidget;
  auto& controls = window.AddPage(page, widget);
  auto* layout = new QVBoxLayout(widget);
  layout->addWidget(Check(widget, controls, kIdcPrefConfirmZero, "Confirm 'Zero Position' command"));
  layout->addStretch(1);
  return widget;
}

// The fields become rows in the order given. That is also the Tab order, since Qt follows the
// order in which widgets are created, and it puts the buttons last.
std::unique_ptr<vm::ui::Dialog> PasswordDialog(vm::ui::DialogModel& model, QWidget* parent, const char* title,
                                               std::initializer_list<std::pair<int, const char*>> fields) {
  auto dialog = std::make_unique<vm::ui::Dialog>(model, parent);
  dialog->setWindowTitle(QString::fromUtf8(title));
  auto* layout = new QVBoxLayout(dialog.get());
  auto* form = new QFormLayout;
  for (const auto& [id, text] : fields) {
    auto* label = new QLabel(QString::fromUtf8(text), dialog.get());
    QLineEdit* edit = PasswordEdit(dialog.get());
    label->setBuddy(edit);
    dialog->Bind(id, edit);
    form->addRow(label, edit);
  }
  layout->addLayout(form);
  layout->addWidget(dialog->MakeOkCancelButtons());
  return dialog;
}

}  // namespace

std::unique_ptr<vm::ui::Dialog> MakeEnterPasswordDialog(CDlgEnterPassword& model, QWidget* parent) {
  return PasswordDialog(model, parent, "Password", {{kIdcPasswordEntry, "&Enter Password:"}});
}

std::unique_ptr<vm::ui::Dialog> MakeSetPasswordDialog(CDlgSetPassword& model, QWidget* parent) {
  return PasswordDialog(model, parent, "Set Password",
                        {{kIdcPasswordCurrent, "Current &Password:"},
                         {kIdcPasswordEntry, "&New Password:"},
                         {kIdcPasswordVerify, "&Verify Password:"}});
}

std::unique_ptr<vm::ui::PropertySheet> MakePrefsSheet(CDlgPrefs& sheet, QWidget* parent) {
  auto window = std::make_unique<vm::ui::PropertySheet>(sheet, parent);
  window->setWindowTitle(QString::fromStdString(sheet.Caption()));
  // The sheet has no control page while a program runs. The other pages then move up by one, so
  // Editor has index 0 instead of 1, and start indexes must be read against the pages present.
  if (CDlgPrefControl* control = sheet.ControlPage()) ControlPage(*window, *control);
  EditorPage(*window, sheet.EditorPage());
  SecurityPage(*window, sheet.SecurityPage());
  LogsPage(*window, sheet.LogsPage());
  MiscPage(*window, sheet.MiscPage());
  return window;
}

bool WindowPasswordDialogs::ShowEnterPassword(CDlgEnterPassword& dialog) {
  // The temporary dialog lives until the whole expression is evaluated, so it is there for all of
  // DoModal and gone on return; what was typed stays in the model. Without an active window the
  // parent is null and the dialog stands alone.
  return MakeEnterPasswordDialog(dialog, QApplication::activeWindow())->DoModal() == vm::ui::kIdOk;
}

bool WindowPasswordDialogs::ShowSetPassword(CDlgSetPassword& dialog) {
  return MakeSetPasswordDialog(dialog, QApplication::activeWindow())->DoModal() == vm::ui::kIdOk;
}

// True means that OK closed the sheet; any other ending gives false. startPage counts the sheet's
// pages from 0.
bool ShowPrefsSheet(CDlgPrefs& sheet, int startPage) {
  return MakePrefsSheet(sheet, QApplication::activeWindow())->DoModal(startPage) == vm::ui::kIdOk;
}
