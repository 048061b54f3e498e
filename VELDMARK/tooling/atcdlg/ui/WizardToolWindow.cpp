// The tool setup wizard's window.
#include "VELDMARK/tooling/atcdlg/ui/WizardToolWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/widgets/CDockFloat.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "VELDMARK/tooling/tooldlg/ToolDialogWidgets.h"

namespace veld {

namespace wizard_window_detail {

// A null button means the page gets no push button, and a null first means it gets no pair of
// choices. Only first is tested, so first and second must be set together. The text is
// dereferenced without a null test, so a page with no explanation needs an empty string.
struct PageText {
  const char* caption;
  const char* text;
  const char* button;
  const char* first;
  const char* second;
};

// The pages' captions, explanations, buttons and choices, in the sheet's order.
const PageText kPages[kWizPageCount] = {
    {"Welcome to the Tool Setup Wizard",
     "This wizard sets the height of your tools. A reference height is defined first with the reference tool; "
     "each tool is then touched off at that height.",
     nullptr, "&I need to define a reference height", "I've already defined a &reference height"},
    {"Reference Tool Options", "The reference height is set with the reference tool in the spindle.", nullptr,
     "&I need to insert the reference tool", "The &reference tool is already inserted"},
    {"Insert Reference Tool", "Press the button to insert the reference tool, then press Next.",
     "&Insert Reference Tool", nullptr, nullptr},
    {"Move Reference Tool to Reference Height",
     "Jog the reference tool down to the reference height (a gauge block or the part's top), then press Next.",
     nullptr, nullptr, nullptr},
    {"Remove Reference Tool", "Press the button to remove the reference tool, then press Next.",
     "&Remove Reference Tool", nullptr, nullptr},
    {"Reference Height Set", "The reference height is set. Press Next to set up your tools.", nullptr, nullptr,
     nullptr},
    {"Select Tool to Set Up", "Select the tool whose height you want to set.", nullptr, nullptr, nullptr},
    {"Insert Tool to Set Up", "Press the button to insert the tool, then press Next.", "&Insert Tool", nullptr,
     nullptr},
    {"Move to Reference Height", "Jog the tool down to the reference height, then press Next.", nullptr, nullptr,
     nullptr},
    {"Setup Complete", "", nullptr, "I want to set &more tool heights", "I'm &done setting up tools, for now"},
};

// Qt makes push buttons inside a dialog auto-default, so Enter could press one of them. Turning
// that off means a wizard step needs a deliberate click.
QPushButton* Button(QWidget* parent, const char* text, const char* name) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(QString::fromUtf8(name));
  button->setAutoDefault(false);
  return button;
}

}  // namespace wizard_window_detail

using namespace wizard_window_detail;

// Builds one stacked page per kPages entry, so a page's index in the stack equals its number in
// m_wizard. Each handler passes the action to m_wizard and then refreshes the window from its
// state. The wizard receives this window while it is still being built, so Start and Show wait
// until the pages, buttons and timers exist.
CWizardToolWindow::CWizardToolWindow(CtlCore* core, WizardFrame frame, QWidget* parent)
    : QDialog(parent), m_pCore(core), m_frame(std::move(frame)), m_wizard(core, *this) {
  setObjectName(QStringLiteral("toolWizard"));
  const char* caption = FindResString(kWizCaption);
  setWindowTitle(QString::fromUtf8(caption != nullptr ? caption : "Set Tool Offset"));
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  m_pages = new QStackedWidget(this);
  layout->addWidget(m_pages);
  for (int p = 0; p < kWizPageCount; ++p) {
    auto* page = new QWidget(m_pages);
    // Object names count from 1 while indexes count from 0, so kPages[0] becomes "page1".
    page->setObjectName(QStringLiteral("page%1").arg(p + 1));
    auto* column = new QVBoxLayout(page);
    auto* title = new QLabel(QString::fromUtf8(kPages[p].caption), page);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    if (*kPages[p].text != '\0') {
      auto* text = new QLabel(QString::fromUtf8(kPages[p].text), page);
      text->setWordWrap(true);
      column->addWidget(text);
    }
    if (p == kWizComplete) {
      m_completeText = new QLabel(page);
      m_completeText->setObjectName(QStringLiteral("completeText"));
      m_length = new QLineEdit(page);
      m_length->setObjectName(QStringLiteral("length"));
      m_length->setReadOnly(true);
      column->addWidget(m_completeText);
      column->addWidget(m_length);
    }
    if (p == kWizSelectTool) {
      m_tools = new CListTools(page);
      m_tools->setObjectName(QStringLiteral("tools"));
      m_tools->setMinimumHeight(240);
      column->addWidget(m_tools);
      // This signal also fires when code changes the row, so the setCurrentRow call in Show
      // reaches SelectToolItem as well as the operator's choice.
      QObject::connect(m_tools, &QListWidget::currentRowChanged, this, [this](int row) { m_wizard.SelectToolItem(row); });
    }
    if (kPages[p].first != nullptr) {
      for (int o = 0; o < 2; ++o) {
        auto* radio = new QRadioButton(QString::fromUtf8(o == 0 ? kPages[p].first : kPages[p].second), page);
        radio->setObjectName(QStringLiteral("option%1").arg(o));
        m_options[p][o] = radio;
        column->addWidget(radio);
        // The clicked signal is emitted for the operator's clicks but not for setChecked, so Show
        // can set the radio buttons without calling ChooseOption again. The index o is captured by
        // value because the loop variable is gone by then.
        QObject::connect(radio, &QRadioButton::clicked, this, [this, o] {
          m_wizard.ChooseOption(o);
          Show();
        });
      }
    }
    if (kPages[p].button != nullptr) {
      m_pageButtons[p] = Button(page, kPages[p].button, "pageButton");
      column->addWidget(m_pageButtons[p], 0, Qt::AlignLeft);
      QObject::connect(m_pageButtons[p], &QPushButton::clicked, this, [this] {
        m_wizard.PressPageButton();
        // The timer is polled only if the press left a cycle running. The member is read at click
        // time, so it doesn't matter that the timer is created further down.
        if (m_wizard.CycleRunning()) m_cycleTimer->start();
        Show();
      });
    }
    column->addStretch(1);
    m_pages->addWidget(page);
  }
  auto* buttons = new QHBoxLayout;
  m_back = Button(this, "< &Back", "back");
  m_next = Button(this, "&Next >", "next");
  m_finish = Button(this, "Finish", "finish");
  m_cancel = Button(this, "Cancel", "cancel");
  buttons->addStretch(1);
  for (QPushButton* b : {m_back, m_next, m_finish, m_cancel}) buttons->addWidget(b);
  layout->addLayout(buttons);
  QObject::connect(m_back, &QPushButton::clicked, this, [this] {
    m_wizard.Back();
    Show();
  });
  QObject::connect(m_next, &QPushButton::clicked, this, [this] {
    m_wizard.Next();
    Show();
  });
  QObject::connect(m_finish, &QPushButton::clicked, this, [this] {
    m_wizard.Finish();
    CloseIfDone();
  });
  QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
  m_cycleTimer = new QTimer(this);
  m_cycleTimer->setInterval(static_cast<int>(kWizCyclePeriodMs));
  QObject::connect(m_cycleTimer, &QTimer::timeout, this, [this] {
    // A false return ends the polling. Show runs after either result, so the buttons also follow
    // the final tick.
    if (!m_wizard.OnCycleTimer()) m_cycleTimer->stop();
    Show();
  });
  m_jogTimer = new QTimer(this);
  m_jogTimer->setSingleShot(true);
  m_jogTimer->setInterval(static_cast<int>(kWizJogPeriodMs));
  QObject::connect(m_jogTimer, &QTimer::timeout, this, [this] {
    if (m_frame.activateJog) m_frame.activateJog();
  });
  m_wizard.Start();
  Show();
}

// Destroying the window on the jog page still puts the bar back, and the owner hears of the
// closing only afterwards. The timers are child objects, deleted after this body, so LeaveJogPage
// can still use them.
CWizardToolWindow::~CWizardToolWindow() {
  LeaveJogPage();
  if (m_frame.closed) m_frame.closed();
}

// Copies the wizard's state into the widgets and decides nothing itself, so it must run after
// every action that can change that state. A negative page number leaves the widgets as they are.
void CWizardToolWindow::Show() {
  const int page = m_wizard.Page();
  if (page < 0) return;
  // The list is filled on the first visit and kept while it has items. If there is no library yet,
  // it stays empty and the next Show tries again.
  if (page == kWizSelectTool && m_tools->count() == 0) {
    if (std::shared_ptr<CToolLibrary> library = GetToolLibrary()) {
      m_tools->SetItemHeight(80);
      m_tools->m_dReferenceLength = library->m_dReferenceLength;
      m_tools->Fill(*library, 3);
      m_tools->setCurrentRow(m_wizard.SelectedToolItem());
      m_tools->UpdateScale();
    }
  }
  m_pages->setCurrentIndex(page);
  const int buttons = m_wizard.Buttons();
  m_back->setEnabled((buttons & kWizButtonBack) != 0);
  m_next->setEnabled((buttons & kWizButtonNext) != 0);
  // On the last page, option 0 (more tools) keeps Next, while option 1 (done) replaces it with
  // Finish.
  const bool finish = page == kWizComplete && m_wizard.Option() != 0;
  m_next->setVisible(!finish);
  m_finish->setVisible(finish);
  m_finish->setEnabled((buttons & kWizButtonFinish) != 0);
  m_cancel->setEnabled(m_wizard.CancelEnabled());
  if (m_pageButtons[page] != nullptr) m_pageButtons[page]->setEnabled(m_wizard.PageButtonEnabled());
  if (m_options[page][0] != nullptr) m_options[page][m_wizard.Option() != 0 ? 1 : 0]->setChecked(true);
  if (page == kWizComplete) {
    m_completeText->setText(QString::fromStdString(m_wizard.CompleteText()));
    m_length->setText(QString::fromStdString(m_wizard.LengthText()));
  }
}

// QDialog calls this for Escape, and the Cancel button calls it too. The base reject is not
// called, so the window stays open if the wizard declines to close.
void CWizardToolWindow::reject() {
  m_wizard.Cancel();
  CloseIfDone();
}

void CWizardToolWindow::closeEvent(QCloseEvent* event) {
  // The close box is the sheet's Cancel: the window stays while a tool change runs.
  if (!m_wizard.Closed()) m_wizard.Cancel();
  if (!m_wizard.Closed()) {
    event->ignore();
    return;
  }
  // For a visible dialog the base handler calls reject, which leads to CloseIfDone and so to the
  // deletion of the window.
  QDialog::closeEvent(event);
}

// This runs inside handlers of the window's own buttons, so deletion is deferred until control
// returns to the event loop. Deleting at once would destroy the button that is still emitting its
// signal.
void CWizardToolWindow::CloseIfDone() {
  if (!m_wizard.Closed()) return;
  m_cycleTimer->stop();
  hide();
  deleteLater();
}

void CWizardToolWindow::SetMessageText(const std::string& text) {
  if (m_frame.setMessageText) m_frame.setMessageText(text);
}

// Records whether it showed or floated the bar, so that LeaveJogPage undoes only those changes and
// a bar the operator already had open stays as it was.
void CWizardToolWindow::EnterJogPage() {
  CDockFloat* bar = m_frame.jogBar ? m_frame.jogBar() : nullptr;
  m_jogBar = bar;
  m_bShowedBar = false;
  m_bFloatedBar = false;
  if (bar == nullptr) return;
  if (bar->IsBarVisible() == 0) {
    bar->ShowBar(true);
    m_bShowedBar = true;
  }
  if (bar->IsDockable() && !bar->IsFloating()) {
    bar->Float(true);
    m_bFloatedBar = true;
  }
  // A bar that can't dock is moved by its holder, if it has one; otherwise the bar itself is
  // moved.
  QWidget* barWindow = bar->Holder() != nullptr && !bar->IsDockable() ? bar->Holder() : bar;
  const QRect desktop = screen() != nullptr ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
  const int barWidth = barWindow->frameGeometry().width();
  QRect mine = frameGeometry();
  // Makes room for the bar on the right. With a desktop right edge of 1919, a bar 300 wide and a
  // wizard 500 wide at left 1300, 1799 + 300 passes the edge, so the wizard moves to 1117. Its
  // right edge is then 1616, and the bar spans 1617 to 1916.
  if (mine.right() + barWidth > desktop.right()) {
    move(desktop.right() - barWidth - 2 - mine.width(), mine.top());
    mine = frameGeometry();
  }
  barWindow->move(mine.right() + 1, mine.top());
  m_jogTimer->start();
}

// Stopping the timer keeps a pending activation from firing after the page is left. Clearing
// m_jogBar makes a second call, such as the destructor's, do nothing more. The changes are undone
// in reverse order: dock first, then hide.
void CWizardToolWindow::LeaveJogPage() {
  m_jogTimer->stop();
  CDockFloat* bar = m_jogBar;
  m_jogBar = nullptr;
  if (bar == nullptr) return;
  if (m_bFloatedBar) bar->Float(false);
  if (m_bShowedBar) bar->ShowBar(false);
  m_bShowedBar = false;
  m_bFloatedBar = false;
}

void CWizardToolWindow::ActivateWizard() {
  raise();
  activateWindow();
}

// Without a callback the answer is false.
bool CWizardToolWindow::ZeroPosition() { return m_frame.zeroPosition && m_frame.zeroPosition(); }

void CWizardToolWindow::Beep() { QApplication::beep(); }

// The returned window deletes itself once the wizard closes, so the caller must not delete it
// after that or rely on the pointer. The flag is set before show because changing window flags
// hides a widget.
CWizardToolWindow* OpenToolWizard(CtlCore* core, WizardFrame frame, QWidget* mainWindow) {
  auto* window = new CWizardToolWindow(core, std::move(frame), mainWindow);
  window->setWindowFlag(Qt::Dialog, true);
  window->show();
  // The main window stays usable: the operator jogs and answers prompts while the wizard is open.
  if (mainWindow != nullptr) mainWindow->setEnabled(true);
  return window;
}

}  // namespace veld
