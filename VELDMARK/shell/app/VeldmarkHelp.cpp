/*
 * Shows help pages in one reusable browser window and works out which page belongs to a clicked
 * widget. A command is matched through the title of the top-level menu that holds it; other
 * widgets are judged by walking up their parents. Context help is an application-wide event filter
 * that waits for a mouse press, asks HelpPageFor for the page and passes it to ShowHelpPage. The
 * help window and the waiting filter are each held in a static QPointer, so a destroyed object
 * reads as null.
 */
#include "VeldmarkHelp.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "VELDMARK/core/Folders.h"
#include "VELDMARK/shell/panel/CDlgPanel.h"
#include "platform/ui/Frame.h"

namespace help_detail {

constexpr const char* kTitle = "VELDMARK Help";

QPointer<QWidget>& TheWindow() {
  static QPointer<QWidget> window;
  return window;
}

// The page of a top-level menu, by its title.
std::string PageOfMenu(const QString& title) {
  QString name = title;
  // Titles carry a mnemonic mark: "&Setup" becomes "Setup" and gives setup.html.
  name.remove(QLatin1Char('&'));
  if (name == QLatin1String("File") || name == QLatin1String("Edit") || name == QLatin1String("Program") ||
      name == QLatin1String("Window")) {
    return "programs.html";
  }
  if (name == QLatin1String("Machine")) return "machine.html";
  if (name == QLatin1String("Tools")) return "tools.html";
  if (name == QLatin1String("View") || name == QLatin1String("Setup")) return "setup.html";
  if (name == QLatin1String("Help")) return kHelpContentsPage;
  // Empty means no match; HelpPageFor then goes on to its next test.
  return {};
}

// Whether `menu` or one of its submenus holds `action`.
bool MenuHolds(const QMenu* menu, const QAction* action) {
  // Compares the action objects, not their texts, so a tool button is found only if it shares the
  // menu's own action.
  for (QAction* entry : menu->actions()) {
    if (entry == action) return true;
    if (entry->menu() != nullptr && MenuHolds(entry->menu(), action)) return true;
  }
  return false;
}

// The page of a command's action: the page of the top-level menu that holds it.
std::string PageOfAction(vm::ui::MainFrame& frame, const QAction* action) {
  if (action == nullptr || frame.menuBar() == nullptr) return {};
  for (QAction* top : frame.menuBar()->actions()) {
    if (top->menu() == nullptr) continue;
    if (top->menu() == action->menu() || MenuHolds(top->menu(), action)) return PageOfMenu(top->text());
  }
  return {};
}

// Waits for the click of context help.
class ContextHelp : public QObject {
 public:
  // Goes with the frame when the frame goes first.
  explicit ContextHelp(vm::ui::MainFrame& frame) : QObject(&frame), frame_(&frame) {
    QApplication::setOverrideCursor(Qt::WhatsThisCursor);
    qApp->installEventFilter(this);
  }
  ~ContextHelp() override { Undo(); }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        auto* widget = qobject_cast<QWidget*>(object);
        // A press can reach the filter for a non-widget object first; letting it pass allows Qt to
        // route it to the widget.
        if (widget == nullptr) return false;
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        QPointer<vm::ui::MainFrame> frame = frame_;
        const std::string page = frame != nullptr ? HelpPageFor(*frame, widget, at) : std::string(kHelpContentsPage);
        // Ends the mode before the help window opens, so the normal cursor is back and later
        // clicks work there.
        End();
        if (frame != nullptr) ShowHelpPage(frame, page);
        return true;
      }
      case QEvent::MouseButtonRelease:
        return qobject_cast<QWidget*>(object) != nullptr;
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
          End();
          return true;
        }
        return false;
      default:
        return false;
    }
  }

 private:
  void End();
  void Undo() {
    // Runs once though both End and the destructor call it: override cursors are stacked, and a
    // second restore would pop someone else's.
    if (!active_) return;
    active_ = false;
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
  }
  QPointer<vm::ui::MainFrame> frame_;
  bool active_ = true;
};

QPointer<ContextHelp>& TheContextHelp() {
  static QPointer<ContextHelp> help;
  return help;
}

void ContextHelp::End() {
  Undo();
  // The object lives on until the event loop deletes it, so the pointer is cleared now; otherwise
  // a new start would be refused meanwhile.
  TheContextHelp() = nullptr;
  deleteLater();
}

}  // namespace help_detail

QTextBrowser* ShowHelpPage(QWidget* owner, const std::string& page) {
  QPointer<QWidget>& window = help_detail::TheWindow();
  // Closing deletes the window and nulls the pointer, so the next call builds a new one; `owner`
  // matters only then.
  if (window == nullptr) {
    window = new QWidget(owner, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("help"));
    window->setWindowTitle(QString::fromUtf8(help_detail::kTitle));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browser = new QTextBrowser(window);
    // Links between the pages follow; links out of the folder open nothing.
    browser->setOpenExternalLinks(false);
    layout->addWidget(browser);
    window->resize(640, 480);
  }
  auto* browser = window->findChild<QTextBrowser*>();
  const QString folder = QString::fromStdString(GetHelpFolder());
  // Joined without a separator, so the folder string must end with one. An empty page names the
  // folder itself, which is no file and gets the message below.
  const QFileInfo file(folder + QString::fromStdString(page));
  browser->setSearchPaths({folder});
  if (file.isFile()) {
    browser->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
  } else {
    browser->setPlainText(QStringLiteral("The help page %1 is missing.\nThe program's help pages belong in %2.")
                              .arg(QString::fromStdString(page), folder));
  }
  window->show();
  window->raise();
  window->activateWindow();
  return browser;
}

std::string HelpPageFor(vm::ui::MainFrame& frame, QWidget* widget, const QPoint& at) {
  using namespace help_detail;
  if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
    if (QAction* top = bar->actionAt(at); top != nullptr) {
      if (std::string page = PageOfMenu(top->text()); !page.empty()) return page;
    }
  }
  if (auto* menu = qobject_cast<QMenu*>(widget)) {
    if (std::string page = PageOfAction(frame, menu->actionAt(at)); !page.empty()) return page;
  }
  if (auto* button = qobject_cast<QToolButton*>(widget)) {
    if (std::string page = PageOfAction(frame, button->defaultAction()); !page.empty()) return page;
  }
  // A program's window (its editor, or any window inside it); the operator panel's buttons,
  // knobs and boxes.
  for (QWidget* w = widget; w != nullptr && w != &frame; w = w->parentWidget()) {
    if (w->inherits("QsciScintilla") || w->inherits("QMdiSubWindow")) return "programs.html";
    if (dynamic_cast<CDlgPanel*>(w) != nullptr) return "panel.html";
  }
  return "mainwindow.html";
}

void StartContextHelp(vm::ui::MainFrame& frame) {
  // A second start while waiting would stack another cursor and filter.
  if (help_detail::TheContextHelp() != nullptr) return;
  help_detail::TheContextHelp() = new help_detail::ContextHelp(frame);
}

bool ContextHelpActive() { return help_detail::TheContextHelp() != nullptr; }
