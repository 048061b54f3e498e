/*
 * Opens, creates and closes NC documents in the main frame, and carries out the command line's
 * request. Both the file prompt and the command line go through OpenNcDocument, which first looks
 * for the same file among the open documents, asks about a reload where one is possible, and then
 * opens it through the shared template. After a successful open it records the file time and the
 * recent file, and removes an empty document that is no longer needed.
 */
#include "VELDMARK/shell/doc/NcDocOpen.h"

#include <QMdiArea>

#include <filesystem>
#include <memory>
#include <vector>

#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/shell/CommandLineInfo.h"
#include "VELDMARK/shell/doc/CLEditView.h"
#include "VELDMARK/shell/doc/CMDIOwnerDrawChildWnd.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VELDMARK/shell/doc/CNCLEditView.h"
#include "VELDMARK/shell/doc/NcDocFiles.h"
#include "VELDMARK/shell/doc/NcDocNames.h"
#include "VELDMARK/shell/doc/NcDocServices.h"
#include "platform/ui/Frame.h"

namespace {
std::string Canonical(const std::string& path) {
  // The error_code overload does not throw for a path that cannot be resolved; such a path is
  // compared as it was given.
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

// Returns a separate list, so callers can close or delete frames without disturbing a walk over
// the frame's own children.
std::vector<vm::ui::MdiChildFrame*> FramesOf(vm::ui::MainFrame& frame, vm::ui::Document* doc) {
  std::vector<vm::ui::MdiChildFrame*> out;
  for (vm::ui::MdiChildFrame* child : frame.Children())
    if (child->GetDocument() == doc) out.push_back(child);
  return out;
}

void CloseFrames(vm::ui::MainFrame& frame, vm::ui::Document* doc) {
  // Deleting skips the close event, so the frame gets no chance to ask about saving.
  // CloseNcDocument uses close() instead, which a frame can refuse.
  for (vm::ui::MdiChildFrame* child : FramesOf(frame, doc)) delete child;
}

CNCDoc* Attach(vm::ui::MdiChildFrame* child) {
  if (child == nullptr) return nullptr;
  CMDIOwnerDrawChildWnd::Attach(child);
  return dynamic_cast<CNCDoc*>(child->GetDocument());
}
}  // namespace

vm::ui::DocTemplate& NcDocTemplate() {
  // Built on the first call, so the default extension is read once, from the services installed at
  // that time. Install the program's services before anything calls this.
  static vm::ui::DocTemplate docTemplate(
      "Untitled", GetNcDocServices().DefaultExt(), "Program Files (*.NC)|*.NC|All Files (*.*)|*.*|",
      [] { return std::unique_ptr<vm::ui::Document>(std::make_unique<CNCDoc>()); },
      [](vm::ui::Document&, QWidget* parent) { return std::unique_ptr<vm::ui::View>(std::make_unique<CNCLEditView>(parent)); });
  return docTemplate;
}

void CloseNcDocument(vm::ui::MainFrame& frame, CNCDoc* doc) {
  for (vm::ui::MdiChildFrame* child : FramesOf(frame, doc)) child->close();
}

CNCDoc* OpenNcDocument(vm::ui::MainFrame& frame, const std::string& path) {
  vm::ui::DocTemplate& docTemplate = NcDocTemplate();
  const std::string wanted = Canonical(path);
  for (vm::ui::Document* d : docTemplate.Documents()) {
    auto* doc = dynamic_cast<CNCDoc*>(d);
    if (doc == nullptr || doc->PathName().empty() || Canonical(doc->PathName()) != wanted) continue;
    // The file counts as newer when its present time is greater than the one stored in the
    // document, which is why the time is recorded after opening.
    const ReloadStep step = DecideReload(doc == CNCDoc::RunningDocument(), NcFileTime(path) > doc->FileTime(),
                                         doc->IsModified());
    if (step == ReloadStep::RefuseRunning) {
      veld::MessageBoxRequest request;
      request.text = kTextReloadRunning;
      request.icon = veld::MbIcon::Warning;
      veld::GetUiPort().MessageBox(request);
      return nullptr;
    }
    bool reload = false;
    if (step != ReloadStep::Activate) {
      veld::MessageBoxRequest request;
      request.text = ReloadText(step, doc->Title());
      request.buttons = veld::MbButtons::YesNo;
      request.icon = veld::MbIcon::Question;
      request.defaultButton = 1;
      reload = veld::GetUiPort().MessageBox(request) == veld::IDYES;
    }
    // Activate and a "No" both end here: the open copy comes to the front and is returned, so the
    // caller still sees success.
    if (!reload) {
      auto frames = FramesOf(frame, doc);
      if (!frames.empty()) frame.MdiArea()->setActiveSubWindow(frames.front());
      return doc;
    }
    // The operator agreed to lose the edits, so the flag is cleared before the frames go. The loop
    // must end here, because closing the frames can change the document list and leave doc
    // invalid; the file is then opened afresh below.
    doc->SetModifiedFlag(false);
    CloseFrames(frame, doc);
    break;
  }

  CNCDoc* opened = Attach(frame.OpenDocument(docTemplate, path));
  if (opened == nullptr) {
    veld::MessageBoxRequest request;
    request.text = "Failed to open document '" + path + "'.";
    request.icon = veld::MbIcon::Error;
    veld::GetUiPort().MessageBox(request);
    return nullptr;
  }
  // A time of 0 means none could be read, and the document keeps the time it has.
  if (const std::int64_t time = NcFileTime(path); time != 0) opened->SetFileTime(time);
  GetNcDocServices().AddToRecentFileList(opened->PathName());

  // The initial empty document goes when the opened one is the only document in use.
  std::vector<CNCDoc*> inUse, unused;
  for (vm::ui::Document* d : docTemplate.Documents()) {
    auto* doc = dynamic_cast<CNCDoc*>(d);
    if (doc == nullptr) continue;
    const CNCViewBase* view = doc->GetTextServer();
    // A document without a path still counts as used when it was modified and holds text, so typed
    // work is not thrown away.
    const bool used = !doc->PathName().empty() || (doc->IsModified() && view != nullptr && !view->IsEmpty());
    (used ? inUse : unused).push_back(doc);
  }
  if (inUse.size() == 1 && inUse.front() == opened && !unused.empty()) {
    CNCDoc* other = unused.front();
    other->SetModifiedFlag(false);
    CloseFrames(frame, other);
  }
  return opened;
}

CNCDoc* NewNcDocument(vm::ui::MainFrame& frame) { return Attach(frame.OpenDocument(NcDocTemplate())); }

bool ProcessNcShellCommand(vm::ui::MainFrame& frame, const CCommandLineInfo& info) {
  switch (info.shellCommand) {
    case ShellCommand::FileNew: return NewNcDocument(frame) != nullptr;
    case ShellCommand::FileOpen: return OpenNcDocument(frame, info.fileName) != nullptr;
    case ShellCommand::FilePrint:
    case ShellCommand::FilePrintTo: {
      // The printer is chosen in the print dialog; the program ends after printing.
      CNCDoc* doc = OpenNcDocument(frame, info.fileName);
      // A null document, after a refused or failed open, prints nothing.
      if (doc != nullptr && doc->EditorView() != nullptr) doc->EditorView()->OnFrameworkCommand(kIdFilePrint);
      return false;
    }
    case ShellCommand::FileDDE:
    case ShellCommand::AppAutomation: return true;
    case ShellCommand::AppRegister:
    case ShellCommand::AppUnregister: return false;
  }
  return false;
}

CNCDoc* PromptAndOpenNcDocument(vm::ui::MainFrame& frame) {
  const std::string ext = GetNcDocServices().DefaultExt();
  veld::FileChooserRequest request;
  request.title = "Open";
  request.filter = "Program Files (*." + ext + ")|*." + ext + "|All Files (*.*)|*.*|";
  request.defaultExtension = ext;
  std::string path;
  if (!veld::GetUiPort().ChooseFile(request, path) || path.empty()) return nullptr;
  return OpenNcDocument(frame, path);
}
