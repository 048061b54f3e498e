/*
 * Holds one NC program from opening to closing: its text, file, autosave copy, lock and commands.
 * The text waits in the document until an editor view is ready, and from then on the view's text
 * is the one stored. Saving and autosaving write the same bytes, but only saving changes the name
 * and the modified state. A run locks the document and puts its earlier state back at the end.
 * Preferences, rights, runs and dialogs are reached through the installed services.
 */
#include "VELDMARK/shell/doc/CNCDoc.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/interpreter/CTextServer.h"
#include "VELDMARK/shell/doc/CNCLEditView.h"
#include "VELDMARK/shell/doc/EditorFont.h"
#include "VELDMARK/shell/doc/NcDocFiles.h"
#include "VELDMARK/shell/doc/NcDocNames.h"
#include "VELDMARK/shell/doc/NcDocServices.h"
#include "platform/ui/EditorControl.h"

namespace {
// Not owned. SetRunLock sets it, and unlocking or destroying that document clears it.
CNCDoc* g_runningDocument = nullptr;

bool SamePathIgnoringCase(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has. The
  // casts matter as well: tolower is undefined for a negative char.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int ShowBox(const std::string& text, veld::MbButtons buttons = veld::MbButtons::Ok,
            veld::MbIcon icon = veld::MbIcon::Warning, int defaultButton = 0) {
  veld::MessageBoxRequest request;
  request.text = text;
  request.buttons = buttons;
  request.icon = icon;
  request.defaultButton = defaultButton;
  return veld::GetUiPort().MessageBox(request);
}
// The document as the core's run reaches it.
class NcRunDocument : public veld::CtlRunDocument {
 public:
  // Keeps a reference, which is sound because the document itself owns this adapter.
  explicit NcRunDocument(CNCDoc& doc) : doc_(doc) {}
  std::string GetTitle() override { return doc_.Title(); }
  void SetRunLock(bool locked) override { doc_.SetRunLock(locked); }
  void ShowStopLine(int line, int column) override { doc_.ShowStopLine(line, column); }

 private:
  CNCDoc& doc_;
};
}  // namespace

CNCDoc::CNCDoc() = default;

CNCDoc::~CNCDoc() {
  // The autosave copy goes when its document does.
  DeleteAutoSaveFile();
  if (g_runningDocument == this) g_runningDocument = nullptr;
}

CNCDoc* CNCDoc::RunningDocument() { return g_runningDocument; }

veld::CtlRunDocument* CNCDoc::RunDocument() {
  // Built on first use; later calls give the same pointer, valid as long as the document lives.
  if (!runDocument_) runDocument_ = std::make_unique<NcRunDocument>(*this);
  return runDocument_.get();
}

void CNCDoc::ShowStopLine(int line, int column) {
  if (CNCViewBase* view = GetTextServer()) view->SetCursorPos(line, column);
}

CNCLEditView* CNCDoc::EditorView() const {
  if (Views().empty()) return nullptr;
  return dynamic_cast<CNCLEditView*>(Views().front());
}

CNCViewBase* CNCDoc::GetTextServer() const { return EditorView(); }

// Lock and unlock must come in pairs: locking records the view's lock and the modified flag before
// it forces both on, and a second lock would record the forced values. Unlocking puts the recorded
// values back, so a program that was read-only before the run stays read-only after it.
void CNCDoc::SetRunLock(bool lock) {
  CNCViewBase* view = GetTextServer();
  if (lock) {
    runLock_ = true;
    savedReadOnly_ = view != nullptr && view->IsLocked();
    savedModified_ = IsModified();
    if (view != nullptr) view->SetLocked(true);
    SetModifiedFlag(true);
    g_runningDocument = this;
  } else {
    SetModifiedFlag(savedModified_);
    if (view != nullptr) view->SetLocked(savedReadOnly_);
    runLock_ = false;
    if (g_runningDocument == this) g_runningDocument = nullptr;
  }
}

void CNCDoc::StartRun(bool verify) {
  NcDocServices& services = GetNcDocServices();
  if (services.QuickRunPreference()) {
    QuickRun(verify);
    return;
  }
  CNCDoc* chosen = this;
  int line = 1;
  // The dialog may put another document into chosen, so the run goes to that one and not
  // necessarily to this.
  if (!services.RunStartDialog(chosen, verify, line) || chosen == nullptr) return;
  // The dialog counts lines from 1 and the run from 0.
  services.RunDocument(*chosen, verify, line - 1);
}

void CNCDoc::QuickRun(bool verify) { GetNcDocServices().RunDocument(*this, verify, 0); }

void CNCDoc::Estimate() { GetNcDocServices().EstimateRuntime(*this); }

// Without a view the bytes are kept for OnViewReady. With one they go straight into the editor,
// through a copy because TakeText needs a string it may change.
bool CNCDoc::Load(const std::string& bytes) {
  if (CNCLEditView* view = EditorView()) {
    std::string copy = bytes;
    TakeText(*view, copy);
    return true;
  }
  pendingText_ = bytes;
  hasPendingText_ = true;
  return true;
}

std::string CNCDoc::Store() const {
  if (CNCLEditView* view = EditorView()) return view->TextCopy();
  return pendingText_;
}

bool CNCDoc::WriteTo(const std::string& path) { return NcWriteFileAtomically(path, Store()); }

// An empty path asks for one, which is how Save works for an untitled program and how Save As
// works at all. False means cancelled or not written, and then name, flags and autosave copy are
// untouched. With replace false only the file is written, and the document keeps its own name and
// state.
bool CNCDoc::DoSave(const std::string& path, bool replace) {
  std::string target = path;
  if (target.empty()) {
    std::string proposal = PathName();
    if (proposal.empty() && replace) proposal = ProposeSaveName(Title(), GetNcDocServices().DefaultExt());
    veld::FileChooserRequest request;
    request.save = true;
    request.title = "Save As";
    const std::string ext = GetNcDocServices().DefaultExt();
    request.filter = "Program Files (*." + ext + ")|*." + ext + "|All Files (*.*)|*.*|";
    request.defaultExtension = ext;
    request.initialPath = proposal;
    if (!veld::GetUiPort().ChooseFile(request, target) || target.empty()) return false;
  }
  if (!WriteTo(target)) {
    // The file on disk is as it was: the text went to a new file that replaces it only whole.
    ShowBox("Failed to save document '" + target + "'.", veld::MbButtons::Ok, veld::MbIcon::Error);
    return false;
  }
  if (replace) {
    const std::int64_t time = NcFileTime(target);
    // A time that cannot be read comes back as 0, so the present time stands in for it.
    fileTime_ = time != 0 ? time : NcNow();
    SetPathName(target);
    GetNcDocServices().AddToRecentFileList(target);
    DeleteAutoSaveFile();
    changedSinceAutoSave_ = false;
    SetModifiedFlag(false);
    // The control has a modified state of its own, which the view copies to the document on a
    // change, so both are cleared.
    if (CNCLEditView* view = EditorView()) view->Control().ResetModified();
  }
  return true;
}

bool CNCDoc::Save() { return DoSave(PathName(), true); }

bool CNCDoc::AutoSave(const std::string& path) {
  // The copy leaves the document's own name and modified state alone: it still counts as unsaved.
  if (!NcWriteFileAtomically(path, Store())) return false;
  // The old copy is deleted only after the new one is written, so a failed write leaves the old
  // one in place. Paths differing only in case count as the same file; otherwise the copy just
  // written would be deleted.
  if (!autoSavePath_.empty() && !SamePathIgnoringCase(path, autoSavePath_) && !DeleteAutoSaveFile()) {
    std::string text = kTextAutoSaveDelete;
    text.replace(text.find("%s"), 2, autoSavePath_);
    ShowBox(text);
  }
  autoSavePath_ = path;
  changedSinceAutoSave_ = false;
  return true;
}

bool CNCDoc::DeleteAutoSaveFile() {
  if (autoSavePath_.empty()) return true;
  // A copy that is already gone counts as deleted: remove fails, but its file time reads 0. On a
  // real failure the path is kept, so a later call can try again.
  if (std::remove(autoSavePath_.c_str()) != 0 && NcFileTime(autoSavePath_) != 0) return false;
  autoSavePath_.clear();
  return true;
}

bool CNCDoc::CanCloseFrame(bool otherFrameRemains) {
  if (runLock_) {
    ShowBox(kTextInUse);
    return false;
  }
  // Another frame still shows the document, so nothing is lost and no question is needed.
  if (otherFrameRemains) return true;
  return SaveModified();
}

// True lets the caller go on. Answering No drops the changes; answering Yes passes on the result
// of the save, so a cancelled chooser or a failed write keeps the document open.
bool CNCDoc::SaveModified() {
  if (runLock_) {
    ShowBox(kTextInUse);
    return false;
  }
  if (!IsModified()) return true;
  const int answer = ShowBox("Save changes to " + Title() + "?", veld::MbButtons::YesNoCancel,
                             veld::MbIcon::Warning);
  if (answer == veld::IDCANCEL) return false;
  if (answer == veld::IDNO) return true;
  return DoSave(PathName(), true);
}

bool CNCDoc::OnNewDocument() {
  if (!vm::ui::Document::OnNewDocument()) return false;
  pendingText_.clear();
  // The empty text counts as pending too, so OnViewReady puts it into the view.
  hasPendingText_ = true;
  changedSinceAutoSave_ = false;
  fileTime_ = 0;
  return true;
}

bool CNCDoc::OnOpenDocument(const std::string& path) {
  if (!vm::ui::Document::OnOpenDocument(path)) return false;
  changedSinceAutoSave_ = false;
  fileTime_ = NcFileTime(path);
  return true;
}

void CNCDoc::OnViewReady(CNCLEditView& view) {
  view.SetFont(&SharedEditorFont());
  int unshownLine = 0;
  if (hasPendingText_) {
    // The warning line is remembered because the LockFiles step below flips the lock that TakeText
    // may have set.
    unshownLine = TakeText(view, pendingText_);
    pendingText_.clear();
    pendingText_.shrink_to_fit();
    hasPendingText_ = false;
  }
  SetModifiedFlag(false);
  changedSinceAutoSave_ = false;  // taking the text in is no change
  // With LockFiles on, a program opened from a file starts read-only.
  if (!PathName().empty() && GetNcDocServices().LockFilesPreference()) view.SetLocked(!view.IsLocked());
  // With LockFiles on, TakeText locks the view, the flip unlocks it, and this locks it again.
  if (unshownLine != 0) view.SetLocked(true);
}

// Gives the 1-based line of the first NUL byte, or 0. The text is in the editor by the time the
// operator is told.
int CNCDoc::TakeText(CNCLEditView& view, std::string& bytes) {
  view.SerializeRaw(false, bytes);
  const int line = NcFirstUnshownLine(bytes);
  if (line == 0) return 0;
  // The editor keeps every byte, but the operator cannot see this one: the program is not
  // edited by accident, and it is saved as long as it was read.
  view.SetLocked(true);
  std::string text = kTextUnshownByte;
  // The number goes in before the title, so a "%d" within a title is not mistaken for the
  // placeholder.
  text.replace(text.find("%d"), 2, std::to_string(line));
  text.replace(text.find("%s"), 2, Title());
  ShowBox(text);
  return line;
}

void CNCDoc::OnTextChanged(bool modified) {
  // Going back to unmodified does not clear this: the autosave copy may still differ from the
  // text.
  if (modified) changedSinceAutoSave_ = true;
}

bool CNCDoc::IsCommandEnabled(int id) const {
  NcDocServices& s = GetNcDocServices();
  const bool idle = !s.CoreRunning() && !s.ToolWizardOpen() && s.CanRun();
  const CNCViewBase* view = GetTextServer();
  const bool readOnly = view != nullptr && view->IsLocked();
  switch (id) {
    case kIdRunContinue:
    case kIdDocQuickRun:
      // A paused run can be continued whatever the rights table says.
      return (s.IsAllowed(id) && idle) || s.CorePaused();
    case kIdVerify:
    case kIdDocQuickVerify:
    case kIdEstimate:
      return s.IsAllowed(id) && idle;
    // Refused during a run, because unlocking would undo the operator's choice with the recorded
    // lock.
    case kIdLock: return !runLock_ && s.IsAllowed(id);
    case kIdRenumber:
    case kIdDocDeleteLine: return !readOnly;
    case kIdDocGotoLine:
    case kIdFileClose:
    case kIdFileSaveAs: return true;
    case kIdSelectFont: return s.IsAllowed(id);
    case kIdGotoPosition: return !s.CoreRunning() && s.IsAllowed(id);
    default: return false;
  }
}

bool CNCDoc::IsCommandChecked(int id) const {
  const CNCViewBase* view = GetTextServer();
  return id == kIdLock && view != nullptr && view->IsLocked();
}

// True means that the id was handled, not that it succeeded: a cancelled Save As gives true as
// well.
bool CNCDoc::OnCommand(int id) {
  NcDocServices& s = GetNcDocServices();
  switch (id) {
    case kIdRunContinue:
      // The same command continues a paused run or starts a new one.
      if (s.CoreRunning() && s.CorePaused()) s.ContinueRun();
      else StartRun(false);
      return true;
    case kIdDocQuickRun:
      if (s.CoreRunning() && s.CorePaused()) s.ContinueRun();
      else QuickRun(false);
      return true;
    case kIdVerify: StartRun(true); return true;
    case kIdDocQuickVerify: QuickRun(true); return true;
    case kIdEstimate: Estimate(); return true;
    case kIdLock: ToggleLock(); return true;
    case kIdRenumber: s.Renumber(*this); return true;
    case kIdDocDeleteLine: DeleteLine(); return true;
    case kIdDocGotoLine: GotoLine(); return true;
    case kIdSelectFont: {
      // The dialog edits a copy, so Cancel leaves the shared font alone.
      EditorFont font = SharedEditorFont();
      if (s.ChooseFont(font)) ApplyEditorFont(font);
      return true;
    }
    case kIdFileSave: Save(); return true;
    case kIdFileSaveAs: DoSave("", true); return true;
    default: return false;
  }
}

void CNCDoc::DeleteLine() {
  CNCLEditView* view = EditorView();
  if (view == nullptr || view->IsLocked()) return;
  int line = 0;
  view->GetCursorPos(&line, nullptr, nullptr);
  std::unique_ptr<veld::CTextServer> server(view->CreateTextServer());
  // Selecting the caret's line first makes the editor's Clear command remove that line.
  server->SelectLine(line);
  view->OnFrameworkCommand(kIdEditClear);
}

void CNCDoc::GotoLine() {
  CNCViewBase* view = GetTextServer();
  if (view == nullptr) return;
  int line = 0, count = 0;
  view->GetCursorPos(&line, nullptr, &count);
  int value = line + 1;
  if (!GetNcDocServices().GotoLineDialog(value)) return;
  // The entry is 1-based and clamped to the program: with 120 lines, 500 becomes index 119 and 0
  // becomes index 0. An empty program gives 0.
  const int target = std::min(std::max(value - 1, 0), std::max(count - 1, 0));
  view->SetCursorPos(target, 0);
}

bool CNCDoc::ReplaceText(const std::string& bytes) {
  if (!Load(bytes)) return false;
  // Loading into a view marks the document unmodified, so the flag is set afterwards.
  SetModifiedFlag(true);
  OnTextChanged(true);
  return true;
}

void CNCDoc::ToggleLock() {
  if (CNCViewBase* view = GetTextServer()) view->SetLocked(!view->IsLocked());
}

void CNCDoc::ApplyEditorFont(const EditorFont& font) {
  SaveFontInfo(GetAppProfile(), font);
  // The shared font is replaced before the loop, since each view is handed a pointer to it.
  SetSharedEditorFont(font);
  for (CNCLEditView* view : CNCLEditView::LiveViews()) view->SetFont(&SharedEditorFont());
}

std::string CNCDoc::LinePaneText() const {
  int line = 0, count = 0;
  if (const CNCViewBase* view = GetTextServer()) view->GetCursorPos(&line, nullptr, &count);
  return ::LinePaneText(line + 1, count);
}

bool CNCDoc::LockPaneShown() const {
  const CNCViewBase* view = GetTextServer();
  return view != nullptr && view->IsLocked();
}

// During a run the flag itself is forced on, so the recorded value is shown.
bool CNCDoc::ModifiedPaneShown() const { return runLock_ ? savedModified_ : IsModified(); }

std::string CNCDoc::PagesPaneText() const {
  const CNCViewBase* view = GetTextServer();
  return ::PagesPaneText(view != nullptr ? view->GetPageCount() : 1);
}
