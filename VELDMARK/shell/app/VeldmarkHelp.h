#pragma once
// The program's help: HTML pages in the "Help" folder beside the program, shown in one help
// window (F1, Help > Help Topics, the tool bar's Help button), the index page (Help > Index) and
// context help (Shift+F1 and the tool bar's Context Help button: the next click shows the help of
// what was clicked).
#include <string>

class QPoint;
class QTextBrowser;
class QWidget;

namespace vm::ui {
class MainFrame;
}

// Help > Help Topics and the Help button (F1).
inline constexpr int kIdHelpFinder = 57667;
inline constexpr int kIdHelp = 57670;
// Help > Index; context help (Shift+F1, the tool bar's button); the default help (the contents).
inline constexpr int kIdHelpIndex = 57666;
inline constexpr int kIdContextHelp = 57669;
inline constexpr int kIdDefaultHelp = 57671;

inline constexpr const char* kHelpContentsPage = "index.html";
inline constexpr const char* kHelpIndexPage = "helpindex.html";

// Shows `page` of the help folder in the help window (made on first use, over `owner`), brought
// to the front; a missing page or folder is said in the window. Answers the window's browser.
QTextBrowser* ShowHelpPage(QWidget* owner, const std::string& page = kHelpContentsPage);

// The page that tells about `widget` of the main window `frame`, clicked at `at` (in the widget's
// coordinates): a command's button or menu by the menu it is in, a program window, otherwise the
// main window's page.
std::string HelpPageFor(vm::ui::MainFrame& frame, QWidget* widget, const QPoint& at);

// Context help: until the next click the cursor asks for a window; the click does nothing else
// and shows that window's help page. Escape ends it without help.
void StartContextHelp(vm::ui::MainFrame& frame);
// Whether context help waits for its click.
bool ContextHelpActive();
