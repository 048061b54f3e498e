/*
 * Puts the program documents' commands into the main frame: tables give each command its text and
 * key, and InstallNcDocCommands builds the menus and attaches handlers. The handlers look up the
 * active document whenever they run, so they follow the user from window to window. File and
 * program commands mostly go to the document, edit commands and evaluation to its editor view.
 * Helpers here also list the open documents and choose auto-save paths.
 */
#include "VELDMARK/shell/doc/NcDocFrame.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include "VELDMARK/shell/doc/CLEditView.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VELDMARK/shell/doc/CNCLEditView.h"
#include "VELDMARK/shell/doc/NcDocNames.h"
#include "VELDMARK/shell/doc/NcDocOpen.h"
#include "VELDMARK/shell/doc/NcDocServices.h"
#include "platform/ui/Frame.h"

namespace {
constexpr int kIdFileNew = 57600;
constexpr int kIdFileOpen = 57601;

struct CommandText {
  int id;
  const char* text;  // after a tab: a key the menu shows that is not the command's own
  const char* keys;
};

// The document's commands, in menu order (0: a separator).
constexpr CommandText kProgramCommands[] = {
    {kIdRunContinue, "&Run/Continue...", "F5"},
    {kIdDocQuickRun, "&QuickRun", ""},
    {kIdVerify, "&Verify...", "F6"},
    {kIdDocQuickVerify, "Quick&Verify", ""},
    {kIdEstimate, "&Estimate Runtime", ""},
    {0, nullptr, nullptr},
    {kIdLock, "&Lock", "Ctrl+L"},
    {kIdRenumber, "Re&number...", ""},
    {kIdDocDeleteLine, "&Delete Line", "F2"},
    {kIdDocGotoLine, "&Goto Line...", "Ctrl+G"},
    {kIdEvaluateSelection, "Evaluate Selection", "Ctrl+E"},
    {0, nullptr, nullptr},
    {kIdSelectFont, "Select F&ont...", ""},
};

// Delete has an empty key field and shows its key through the tab in its text, so the key is
// displayed without being registered as a shortcut.
constexpr CommandText kEditCommands[] = {
    {kIdEditUndo, "&Undo", "Ctrl+Z"},       {kIdEditRedo, "&Redo", "Ctrl+Y"},
    {0, nullptr, nullptr},                  {kIdEditCut, "Cu&t", "Ctrl+X"},
    {kIdEditCopy, "&Copy", "Ctrl+C"},       {kIdEditPaste, "&Paste", "Ctrl+V"},
    {kIdEditClear, "&Delete\tDel", ""},       {kIdEditSelectAll, "Select &All", "Ctrl+A"},
    {0, nullptr, nullptr},                  {kIdEditFind, "&Find...", "Ctrl+F"},
    {kIdEditRepeat, "Find &Next", "F3"},    {kIdEditReplace, "R&eplace...", ""},
};

constexpr CommandText kFileCommands[] = {
    {kIdFileNew, "&New", "Ctrl+N"}, {kIdFileOpen, "&Open...", "Ctrl+O"}, {kIdFileClose, "&Close", ""},
    {kIdFileSave, "&Save", "Ctrl+S"}, {kIdFileSaveAs, "Save &As...", ""},
};

// The command's one action, with its text and key, whether a tool bar made it first or not.
QAction* CommandAction(vm::ui::MainFrame& frame, const CommandText& c) {
  return frame.AddCommand(c.id, QString::fromUtf8(c.text), QKeySequence(QString::fromUtf8(c.keys)));
}

template <std::size_t N>
void AddToMenu(vm::ui::MainFrame& frame, QMenu* menu, const CommandText (&commands)[N]) {
  // A null menu still gets its commands registered with the frame, so they exist without a menu
  // entry; only separators and menu entries are skipped.
  for (const CommandText& c : commands) {
    if (c.id == 0) {
      if (menu != nullptr) menu->addSeparator();
      continue;
    }
    QAction* action = CommandAction(frame, c);
    if (menu != nullptr) menu->addAction(action);
  }
}
}  // namespace

// Null when no child window is active or when the active one holds another kind of document.
CNCDoc* ActiveNcDocument(const vm::ui::MainFrame& frame) {
  vm::ui::MdiChildFrame* child = frame.ActiveChild();
  return child != nullptr ? dynamic_cast<CNCDoc*>(child->GetDocument()) : nullptr;
}

std::vector<CNCDoc*> OpenNcDocuments() {
  std::vector<CNCDoc*> out;
  for (vm::ui::Document* d : NcDocTemplate().Documents())
    if (auto* doc = dynamic_cast<CNCDoc*>(d)) out.push_back(doc);
  return out;
}

std::string NcAutoSavePath(const CNCDoc& doc) {
  // Collects the auto-save paths of the other open documents, so that two of them are not given
  // the same file. The document's own path is left out and does not block itself.
  std::vector<std::string> taken;
  for (CNCDoc* other : OpenNcDocuments())
    if (other != &doc && !other->AutoSavePathName().empty()) taken.push_back(other->AutoSavePathName());
  NcDocServices& s = GetNcDocServices();
  // A document that has no path yet is named after its title.
  return AutoSavePathFor(s.AutoSaveDir(), doc.PathName().empty() ? doc.Title() : doc.PathName(), s.AutoSaveExt(),
                         taken);
}

void InstallNcDocCommands(vm::ui::MainFrame& frame, QMenu* file, QMenu* edit, QMenu* program) {
  // The handlers run long after this function has returned, so they capture the frame's address by
  // value.
  vm::ui::MainFrame* f = &frame;
  AddToMenu(frame, file, kFileCommands);
  AddToMenu(frame, edit, kEditCommands);
  AddToMenu(frame, program, kProgramCommands);

  frame.OnCommand(kIdFileNew, [f] { NewNcDocument(*f); });
  frame.OnCommand(kIdFileOpen, [f] { PromptAndOpenNcDocument(*f); });
  frame.OnCommand(kIdFileClose, [f] {
    // Closes the child window itself rather than sending the document a command.
    if (vm::ui::MdiChildFrame* child = f->ActiveChild()) child->close();
  });
  for (const CommandText& c : kFileCommands) {
    // New and Open are left out because they need no active document and so stay available without
    // one.
    if (c.id == kIdFileSave || c.id == kIdFileSaveAs || c.id == kIdFileClose) {
      const int id = c.id;
      frame.OnUpdateCommand(id, [f](vm::ui::CommandState& s) { s.enabled = ActiveNcDocument(*f) != nullptr; });
      // Close already has its handler from above and takes only the enabled state here.
      if (id != kIdFileClose)
        frame.OnCommand(id, [f, id] {
          if (CNCDoc* doc = ActiveNcDocument(*f)) doc->OnCommand(id);
        });
    }
  }
  for (const CommandText& c : kProgramCommands) {
    if (c.id == 0) continue;
    const int id = c.id;
    // Evaluation works on the selected text, so it bypasses the document and asks the editor view,
    // both to run and to decide whether it is enabled.
    if (id == kIdEvaluateSelection) {
      frame.OnCommand(id, [f] {
        if (CNCDoc* doc = ActiveNcDocument(*f))
          if (CNCLEditView* view = doc->EditorView()) view->OnViewCommand(kIdEvaluateSelection);
      });
      frame.OnUpdateCommand(id, [f](vm::ui::CommandState& s) {
        CNCDoc* doc = ActiveNcDocument(*f);
        s.enabled = doc != nullptr && doc->EditorView() != nullptr && doc->EditorView()->CanEvaluateSelection();
      });
      continue;
    }
    frame.OnCommand(id, [f, id] {
      if (CNCDoc* doc = ActiveNcDocument(*f)) doc->OnCommand(id);
    });
    frame.OnUpdateCommand(id, [f, id](vm::ui::CommandState& s) {
      CNCDoc* doc = ActiveNcDocument(*f);
      // Without an active document the command is both disabled and unchecked, so no tick is left
      // over from a closed document.
      s.enabled = doc != nullptr && doc->IsCommandEnabled(id);
      s.checked = doc != nullptr && doc->IsCommandChecked(id);
    });
  }
  for (const CommandText& c : kEditCommands) {
    if (c.id == 0) continue;
    const int id = c.id;
    frame.OnCommand(id, [f, id] {
      // A document without an editor view ignores edit commands, and the update handler below
      // shows them disabled.
      if (CNCDoc* doc = ActiveNcDocument(*f))
        if (CNCLEditView* view = doc->EditorView()) view->OnFrameworkCommand(id);
    });
    frame.OnUpdateCommand(id, [f, id](vm::ui::CommandState& s) {
      CNCDoc* doc = ActiveNcDocument(*f);
      s.enabled = doc != nullptr && doc->EditorView() != nullptr && doc->EditorView()->IsFrameworkCommandAvailable(id);
    });
  }

  // The document's panes: empty while no program is active.
  frame.OnUpdateCommand(kPaneDocLine, [f](vm::ui::CommandState& s) {
    CNCDoc* doc = ActiveNcDocument(*f);
    s.enabled = doc != nullptr;
    // LinePaneText needs a document, so without one the text is not set and the pane is only
    // disabled.
    if (doc != nullptr) s.text = doc->LinePaneText();
  });
  frame.OnUpdateCommand(kPaneDocLock, [f](vm::ui::CommandState& s) {
    CNCDoc* doc = ActiveNcDocument(*f);
    // The text is the same each time; whether the pane counts as active is carried by the enabled
    // flag alone.
    s.enabled = doc != nullptr && doc->LockPaneShown();
    s.text = "LOCK";
  });
  frame.OnUpdateCommand(kPaneDocModified, [f](vm::ui::CommandState& s) {
    CNCDoc* doc = ActiveNcDocument(*f);
    s.enabled = doc != nullptr && doc->ModifiedPaneShown();
    s.text = "MOD";
  });
}
