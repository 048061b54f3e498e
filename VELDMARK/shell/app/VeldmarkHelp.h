#pragma once
// The program's help: HTML pages in the "Help" folder beside the program, shown in one help
// window (F1, Help > Help Topics, the tool bar's Help button).
#include <string>

class QTextBrowser;
class QWidget;

// Help > Help Topics and the Help button (F1).
inline constexpr int kIdHelpFinder = 57667;
inline constexpr int kIdHelp = 57670;

// Shows `page` of the help folder in the help window (made on first use, over `owner`), brought
// to the front; a missing page or folder is said in the window. Answers the window's browser.
QTextBrowser* ShowHelpPage(QWidget* owner, const std::string& page = "index.html");
