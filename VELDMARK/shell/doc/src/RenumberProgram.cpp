/*
 * Runs the renumber command on an open document. RenumberCommand checks the lock, loads the
 * settings, lets the caller's dialog edit them, saves them and attaches the text to an idle core.
 * RenumberProgram then scans for sub-programs, splits the text, passes the lines to RenumberLines
 * with hooks for labels, questions and progress, and loads the joined result back through a
 * temporary file. The document is replaced only at that last step, so cancelling earlier leaves it
 * alone.
 */
#include "VELDMARK/shell/doc/RenumberProgram.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/ProgressStatus.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/interpreter/NcSubPrograms.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VELDMARK/shell/doc/CNCLEditView.h"
#include "platform/sys/Files.h"
#include "platform/sys/Folders.h"

namespace {

namespace fs = std::filesystem;

constexpr ResString kRenumberStrings[] = {
    {kIdsRenumbering, "Renumbering File..."},
    {kIdsRenumberDone, "Renumbering Successful"},
    {kIdsReturnWithoutLabel,
     "Encountered a sub-program return to a non-existent block.\nIf you continue, the return code will not be "
     "modified.\n\nContinue to renumber?"},
    {kIdsRenumberReloadFailed,
     "Unable to reload modified file.\n\nYou can recover the file manually.\nThe file is TEMP.000 located in %s"},
    {kIdsRenumberNoTempFile, "Unable to write the renumbered program to %s.\n\nThe program is unchanged."},
};

void RegisterRenumberStrings() {
  // The static initialiser runs once, so repeated commands register the strings a single time.
  static const bool registered = (RegisterResStrings(kRenumberStrings), true);
  (void)registered;
}

std::string WithPath(int id, const std::string& path) {
  std::string text = LoadResString(id);
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path);
  return text;
}

// The status bar's text; renumbering runs on the UI thread.
void StatusText(const char* text) {
  veld::UiPort& port = veld::GetUiPort();
  // The pointer travels as a message parameter, and one caller passes a local buffer. The receiver
  // must therefore use the text during the call and not keep the pointer.
  port.SendWindowMessage(port.MainWindow(), veld::kMsgFrame1230, 0, reinterpret_cast<std::intptr_t>(text));
}

void ShowBox(const std::string& text, veld::MbButtons buttons = veld::MbButtons::Ok,
             veld::MbIcon icon = veld::MbIcon::Warning) {
  veld::MessageBoxRequest request;
  request.text = text;
  request.buttons = buttons;
  request.icon = icon;
  veld::GetUiPort().MessageBox(request);
}

// The text split at '\n', each line without its '\r'; eol receives the text's line break.
std::vector<std::string> SplitLines(const std::string& text, std::string& eol) {
  std::vector<std::string> lines;
  // One "\r\n" anywhere decides for the whole text, so a program with mixed line breaks comes back
  // with "\r\n" throughout if it is changed.
  eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // A text ending in a line break yields an empty last line: "A\n" gives "A" and "". JoinLines
    // needs that entry to restore the final break, and RenumberLines leaves it without a number.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, const std::string& eol) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) text += eol;
    text += lines[i];
  }
  return text;
}

// Writes the text to "TEMP.000" in a new private folder and loads it back into the document.
// True when the document took it.
bool Reload(CNCDoc& doc, const std::string& text) {
  const std::optional<fs::path> folder = vm::sys::CreateTempFolder("veld-renumber-");
  if (!folder) {
    ShowBox(WithPath(kIdsRenumberNoTempFile, vm::sys::TempFolder().string()));
    return false;
  }
  const fs::path file = *folder / "TEMP.000";
  // Mode 0600 lets only the file's owner read or write the program.
  if (!vm::sys::ReplaceFileContent(file, text, 0600)) {
    ShowBox(WithPath(kIdsRenumberNoTempFile, folder->string()));
    std::error_code ec;
    fs::remove_all(*folder, ec);
    return false;
  }
  const std::optional<std::string> bytes = vm::sys::ReadFileContent(file);
  if (!bytes || !doc.ReplaceText(*bytes)) {
    // The operator can still take the renumbered program from the file.
    ShowBox(WithPath(kIdsRenumberReloadFailed, folder->string()));
    return false;
  }
  std::error_code ec;
  // The error_code overload does not throw, so a failed cleanup cannot turn a successful reload
  // into an error.
  fs::remove_all(*folder, ec);
  return true;
}

}  // namespace

// Returns 0 only when the sub-program scan fails. A missing view, a cancelled run, an unchanged
// program and a failed reload all return 1, so 1 does not mean that the text was changed.
int RenumberProgram(veld::CtlCore* core, CNCDoc& doc, const RenumberSettings& settings) {
  RegisterRenumberStrings();
  CNCLEditView* view = doc.EditorView();
  if (view == nullptr) return 1;
  const bool renumbering = settings.nCodeMode == kRenumberNCodes;
  // While the core runs a program its text and sub-program table are that program's.
  veld::CtlCore* table = core != nullptr && (veld::ctl_status(core) & veld::kStRunning) == 0 ? core : nullptr;
  // The scan must come before the labels are looked up and before any line changes, since the
  // table has to describe the old numbering.
  if (renumbering && table != nullptr && (veld::ctl_status(core) & veld::kStSubPrograms) != 0 &&
      veld::nc_sub_scan_program(core) != 0) {
    veld::ctl_run_host().Beep();
    char status[256];
    StatusText(veld::ctl_status_text(veld::ctl_status_code(core), status));
    return 0;
  }
  std::string eol;
  const std::vector<std::string> lines = SplitLines(view->TextCopy(), eol);
  const std::string commentChars = core != nullptr && core->commentChars != nullptr ? core->commentChars : "(";

  ProgressStatusRecord progress;
  ProgressStatusBegin(LoadResString(kIdsRenumbering), 0, progress);
  // Set after ProgressStatusBegin, which is handed the record first.
  progress.cancelAllowed = true;
  RenumberHooks hooks;
  hooks.labelLine = [table](long label) {
    // The range is checked before the cast to int, where a larger label would turn into a
    // different number.
    if (table == nullptr || label < 0 || label > 0x7FFFFFFF) return -1;
    // RenumberLines takes the result as a line index counted from 0, with a negative value for
    // "not found".
    return veld::nc_sub_find(table, static_cast<int>(label), 'N');
  };
  hooks.continueWithoutLabel = [] {
    return MessageBoxId(kIdsReturnWithoutLabel, veld::MbButtons::YesNo, veld::MbIcon::Question) == veld::IDYES;
  };
  hooks.progress = [&progress](int percent) {
    ProgressStatusUpdate(progress, percent);
    return !progress.cancelled;
  };
  const RenumberResult result = RenumberLines(lines, settings, commentChars, hooks);
  ProgressStatusEnd(progress);
  // An unchanged program is not reloaded, and no success message appears.
  if (result.abandoned || result.cancelled || !result.changed) return 1;
  if (Reload(doc, JoinLines(result.lines, eol))) StatusText(LoadResString(kIdsRenumberDone));
  return 1;
}

bool RenumberCommand(veld::CtlCore* core, CNCDoc& doc, const std::function<bool(RenumberSettings&)>& dialog) {
  // A locked (or running) program is not reformatted.
  CNCViewBase* view = doc.GetTextServer();
  if (view == nullptr || view->IsLocked()) return false;
  RenumberSettings settings;
  settings.Exchange(GetAppProfile(), "Defaults", false);
  if (!dialog || !dialog(settings)) return false;
  // Saved once the dialog is accepted, so the choices are kept for next time even if the
  // renumbering is then cancelled.
  settings.Exchange(GetAppProfile(), "Defaults", true);
  const bool idle = core != nullptr && (veld::ctl_status(core) & veld::kStRunning) == 0;
  if (idle && core->textSource != nullptr && view != nullptr) {
    // An idle core may still hold another document's text. This one must be attached before
    // RenumberProgram, so that the scan and the label lookup refer to this program.
    veld::TextSource_Attach(core->textSource, view->CreateTextServer());
    core->textSource->programName = doc.Title();
  }
  RenumberProgram(core, doc, settings);
  // True means the dialog was accepted and the command ran; the outcome of RenumberProgram is not
  // passed on.
  return true;
}
