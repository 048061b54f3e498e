/*
 * Connects the document code to the running program: its preferences, its security table, its
 * dialogs and the control core. Preferences come from the application object when there is one,
 * and otherwise from the base class. To run or estimate a program, its text is first attached to
 * the core, and then the core is started on it. The dialog methods hand back values through their
 * reference parameters and report by their result whether the operator accepted.
 */
#include "VELDMARK/shell/doc/NcDocProgramServices.h"

// The core's headers name driver "slots": they come before the toolkit's keyword macros.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/rundialogs/BarMessages.h"
#include "VELDMARK/rundialogs/DlgRunStart.h"
#include "VELDMARK/rundialogs/RunDialogWidgets.h"

#include <QApplication>
#include <QFontDialog>
#include <QFontInfo>

#include <cmath>


#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/shell/AppPreferences.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/SecurityTable.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VELDMARK/shell/doc/CNCViewBase.h"
#include "VELDMARK/shell/doc/EditorFont.h"
#include "VELDMARK/shell/doc/NcDocFrame.h"
#include "VELDMARK/shell/doc/RenumberDialogs.h"
#include "VELDMARK/shell/doc/RenumberProgram.h"
#include "platform/ui/Message.h"

// Without the application object (tools, tests) the profile's preferences apply.
bool NcDocProgramServices::IsAllowed(int commandId) {
  CQOVA32App* app = CQOVA32App::Instance();
  // Without an application there is no security table, and every command is allowed.
  return app == nullptr || app->Security().IsAllowed(static_cast<std::uint16_t>(commandId));
}

bool NcDocProgramServices::QuickRunPreference() {
  CQOVA32App* app = CQOVA32App::Instance();
  return app != nullptr ? app->Prefs().quickRun != 0 : NcDocServices::QuickRunPreference();
}

bool NcDocProgramServices::LockFilesPreference() {
  CQOVA32App* app = CQOVA32App::Instance();
  return app != nullptr ? app->Prefs().lockFiles != 0 : NcDocServices::LockFilesPreference();
}

std::string NcDocProgramServices::DefaultExt() {
  CQOVA32App* app = CQOVA32App::Instance();
  // An empty preference counts as unset here and in AutoSaveDir. AutoSaveExt differs: it passes on
  // the application's value even when that is empty.
  if (app == nullptr || app->Prefs().defaultExt.empty()) return NcDocServices::DefaultExt();
  return app->Prefs().defaultExt;
}

std::string NcDocProgramServices::AutoSaveDir() {
  CQOVA32App* app = CQOVA32App::Instance();
  if (app == nullptr || app->Prefs().autoSaveDir.empty()) return NcDocServices::AutoSaveDir();
  return app->Prefs().autoSaveDir;
}

std::string NcDocProgramServices::AutoSaveExt() {
  CQOVA32App* app = CQOVA32App::Instance();
  return app != nullptr ? app->Prefs().autoSaveExt : NcDocServices::AutoSaveExt();
}

bool NcDocProgramServices::CoreRunning() {
  // One bit of the shared status word is tested on a single atomic load; without a core nothing is
  // running.
  return core_ != nullptr && (core_->statusWord.load() & veld::kStRunning) != 0;
}

bool NcDocProgramServices::CorePaused() {
  return core_ != nullptr && (core_->statusWord.load() & veld::kStPaused) != 0;
}

void NcDocProgramServices::AddToRecentFileList(const std::string& path) {
  if (CQOVA32App* app = CQOVA32App::Instance()) app->AddToRecentFileList(path);
}

bool NcDocProgramServices::ToolWizardOpen() {
  const CQOVA32App* app = CQOVA32App::Instance();
  return app != nullptr && (app->GetStateFlags() & kAppToolWizardOpen) != 0;
}

bool NcDocProgramServices::CanRun() { return core_ != nullptr && core_->textSource != nullptr; }

// Gives the core a text server made by the document's view, along with the title and path. It
// returns false, with the core untouched, when there is no core, text source or view, so callers
// must stop on false.
bool NcDocProgramServices::AttachText(CNCDoc& doc) {
  CNCViewBase* view = doc.GetTextServer();
  if (!CanRun() || view == nullptr) return false;
  veld::TextSource_Attach(core_->textSource, view->CreateTextServer());
  core_->textSource->programName = doc.Title();
  core_->textSource->path = doc.PathName();
  return true;
}

void NcDocProgramServices::RunDocument(CNCDoc& doc, bool verify, int startLine) {
  if (!AttachText(doc)) return;
  // The verify bit and start line must be set before ctl_run_document, which starts the program.
  if (verify) core_->statusWord.fetch_or(veld::kStVerify);
  core_->startLine = startLine;
  veld::ctl_run_document(core_, doc.RunDocument());
}

void NcDocProgramServices::ContinueRun() { veld::BarContinueIfPaused(); }

void NcDocProgramServices::EstimateRuntime(CNCDoc& doc) {
  if (!AttachText(doc)) return;
  veld::ctl_estimate_runtime(core_, doc.RunDocument());
}

// On entry doc is the preselected program and on success the chosen one. A cancelled prompt leaves
// both doc and line as they were.
bool NcDocProgramServices::RunStartDialog(CNCDoc*& doc, bool verify, int& line) {
  // Any open program may be chosen; the one the command came from is preselected.
  std::vector<veld::RunDocumentEntry> entries;
  for (CNCDoc* open : OpenNcDocuments()) entries.push_back({open->Title(), open});
  void* chosen = nullptr;
  int startLine = 1;
  if (!veld::RunStartPrompt(entries, doc, 1, verify, core_, nullptr, QApplication::activeWindow(), &chosen,
                            &startLine))
    return false;
  // The prompt hands back the untyped pointer stored in the entry, which was a CNCDoc*, so this
  // cast restores the same type.
  doc = static_cast<CNCDoc*>(chosen);
  line = startLine;
  return doc != nullptr;
}

bool NcDocProgramServices::GotoLineDialog(int& line) {
  CDlgGotoLine model;
  // The dialog edits a copy, so line changes only on OK.
  model.m_nLine = line;
  auto dialog = MakeGotoLineDialog(model, QApplication::activeWindow());
  if (dialog->DoModal() != vm::ui::kIdOk) return false;
  line = model.m_nLine;
  return true;
}

void NcDocProgramServices::Renumber(CNCDoc& doc) {
  // RenumberCommand calls this back to let the operator edit the settings; returning false cancels
  // the command before anything is changed.
  RenumberCommand(core_, doc, [](RenumberSettings& settings) {
    CDlgRenumber model(settings);
    auto dialog = MakeRenumberDialog(model, QApplication::activeWindow());
    return dialog->DoModal() == vm::ui::kIdOk;
  });
}

bool NcDocProgramServices::ChooseFont(EditorFont& font) {
  QFont initial(QString::fromStdString(font.face), font.PointSize());
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, initial, nullptr, QStringLiteral("Font"),
                                            QFontDialog::MonospacedFonts);
  if (!ok) return false;
  font.face = chosen.family().toStdString();
  // Points become pixels at 96 dpi, and the negative sign marks a character height in the Windows
  // font convention: 12 points give -16, and 10 points give 13.33, stored as -13. QFontInfo
  // supplies the size of the font really in use, even if the chosen one was set in pixels.
  font.height = -std::lround(QFontInfo(chosen).pointSizeF() * 96.0 / 72.0);
  font.weight = chosen.bold() ? 700 : 400;
  font.italic = chosen.italic() ? 1 : 0;
  return true;
}
