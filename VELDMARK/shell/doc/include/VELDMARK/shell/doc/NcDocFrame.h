#pragma once
// Connects NC documents to a main frame: File New, Open, Close, Save and Save As, the document's
// commands on the active program with their enable and check states, the view's edit commands,
// and the document's status-bar panes. UI thread only.
#include <string>
#include <vector>

class CNCDoc;
class QMenu;

namespace vm::ui {
class MainFrame;
}

// The NC document of the active MDI child, or null.
CNCDoc* ActiveNcDocument(const vm::ui::MainFrame& frame);
// Every open NC document.
std::vector<CNCDoc*> OpenNcDocuments();

// Registers the handlers and update handlers on the frame. Menus, when given, receive the
// commands' actions: file (New, Open, Close, Save, Save As), edit (the view's edit commands) and
// program (run, verify, estimate, lock, renumber, delete line, go to line, font).
void InstallNcDocCommands(vm::ui::MainFrame& frame, QMenu* file = nullptr, QMenu* edit = nullptr,
                          QMenu* program = nullptr);

// Where the autosave copy of doc goes: AutoSaveDir of the services, the document's file name
// (its title without a path) and AutoSaveExt, numbered when another open document has that copy.
std::string NcAutoSavePath(const CNCDoc& doc);
