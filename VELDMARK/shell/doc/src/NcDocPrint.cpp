/*
 * Puts the print, preview and setup commands into the frame and, if one is given, its File menu.
 * Each command looks up the active document's editor when it runs, so the handlers keep working as
 * the operator changes windows. The same lookup decides whether a command is enabled.
 */
#include "VELDMARK/shell/doc/NcDocPrint.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include "VELDMARK/shell/doc/CLEditView.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VELDMARK/shell/doc/CNCLEditView.h"
#include "VELDMARK/shell/doc/NcDocFrame.h"
#include "platform/ui/Frame.h"

namespace {

struct PrintCommand {
  int id;
  const char* text;
  const char* keys;
};

constexpr PrintCommand kPrintCommands[] = {
    {kIdFilePrint, "&Print...", "Ctrl+P"},
    {kIdFilePrintPreview, "Print Pre&view", ""},
    {kIdFilePrintSetup, "P&rint Setup...", ""},
};

CNCLEditView* ActiveEditor(const vm::ui::MainFrame& frame) {
  CNCDoc* doc = ActiveNcDocument(frame);
  return doc != nullptr ? doc->EditorView() : nullptr;
}

}  // namespace

void InstallNcDocPrintCommands(vm::ui::MainFrame& frame, QMenu* file, NcPrintPreviewMode mode) {
  vm::ui::MainFrame* f = &frame;
  if (file != nullptr) file->addSeparator();
  for (const PrintCommand& c : kPrintCommands) {
    // The command is registered even without a menu, so its shortcut and handlers do not depend on
    // one.
    QAction* action = frame.AddCommand(c.id, QString::fromUtf8(c.text), QKeySequence(QString::fromUtf8(c.keys)));
    if (file != nullptr) file->addAction(action);
    const int id = c.id;
    frame.OnUpdateCommand(id, [f, id](vm::ui::CommandState& s) {
      // The preview is the print command's: what cannot be printed has nothing to preview.
      const CNCLEditView* view = ActiveEditor(*f);
      s.enabled = view != nullptr &&
                  view->IsFrameworkCommandAvailable(id == kIdFilePrintPreview ? kIdFilePrint : id);
    });
  }
  frame.OnCommand(kIdFilePrint, [f] {
    if (CNCLEditView* view = ActiveEditor(*f)) view->OnFrameworkCommand(kIdFilePrint);
  });
  frame.OnCommand(kIdFilePrintSetup, [f] {
    if (CNCLEditView* view = ActiveEditor(*f)) view->OnFrameworkCommand(kIdFilePrintSetup);
  });
  // The mode is captured by value, because the handler outlives this call.
  frame.OnCommand(kIdFilePrintPreview, [f, mode] {
    CNCDoc* doc = ActiveNcDocument(*f);
    CNCLEditView* view = doc != nullptr ? doc->EditorView() : nullptr;
    if (view == nullptr || !view->IsFrameworkCommandAvailable(kIdFilePrint)) return;
    bool entered = false;
    // The callback may not run at all if the preview fails to open. It notes that it ran, so that
    // leave is called only after a matching enter. It refers to locals and must not be kept beyond
    // PrintPreview.
    view->PrintPreview(doc->Title(), [&entered, &mode](QDialog&, int pages) {
      entered = true;
      if (mode.enter) mode.enter(pages);
    });
    if (entered && mode.leave) mode.leave();
  });
}
