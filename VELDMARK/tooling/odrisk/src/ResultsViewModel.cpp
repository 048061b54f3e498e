/*
 * Holds the worksheet's state and logic: the loaded template, the confirm page, the temporary page
 * on disk and the operator's commands. LoadTemplate keeps the text, and each fill builds a new
 * context from the samples and the core, so the output follows the live data. CheckRunState passes
 * the run state through the tracker and applies what it reports. A confirm step that is closed, or
 * whose page cannot be found, ends in ReleaseStep. The core pointer may be null; macro variables
 * then read as undefined and stop requests do nothing.
 */
#include "VELDMARK/tooling/odrisk/ResultsViewModel.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/NcVarMap.h"
#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/odrisk/OdriskResults.h"
#include "VELDMARK/tooling/odrisk/ProbeSampleSet.h"
#include "platform/sys/Files.h"

namespace veld {

namespace results_view_detail {

namespace fs = std::filesystem;

constexpr int kStopNormalEnd = 1;    // "Normal Program Stop"
constexpr int kStopByOperator = 2;  // "Operator Requested Stop"
constexpr const char* kMissingConfirm = "Missing ConfirmStep HTML File (%s)!";
constexpr const char* kNotSavedDone = "You did not save this part's results.  Do you still want to call it Done?";
constexpr const char* kTryElsewhere = "Attempt to save in another location?";
constexpr const char* kLostForever =
    "If you do not save the results, the data will be lost forever.\n\nAre you sure you do not want to save the results?";
constexpr const char* kSaveError = "Unexpected Error (0x%08lx) Saving Results";

// The form fields of a confirm-step page and the macro variables they set.
constexpr struct {
  const char* id;
  int variable;
} kFormVariables[] = {{"ediLaps", 140}, {"ediPreload", 501}, {"ediSpindle", 502}, {"ediFeed", 503}};

// On failure the caller's text stays untouched. Binary mode keeps the line endings as they are in
// the file.
bool ReadWhole(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

int Ask(const std::string& text, MbButtons buttons, MbIcon icon, int defaultButton) {
  return ShowMessageBox(text, buttons, icon, defaultButton);
}

std::string WithSlash(std::string folder) {
  // An empty folder stays empty, since adding a slash would turn it into the root directory.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace results_view_detail

using namespace results_view_detail;

std::optional<std::string> FindWorksheetPage(const std::string& name) {
  // Only a bare file name is looked up. A name with a separator, such as "sub/Page.htm", or a dot
  // name gives no page, so the name cannot steer the lookup to another folder.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
    return std::nullopt;
  return GetMachineSettings().FindDataFile(name.c_str());
}

int WriteResultsFile(const fs::path& path, const std::string& text) {
  // Cleared first, so a value left by some earlier call is not reported as this write's error. EIO
  // stands in when the failure set no errno, which keeps 0 for success alone.
  errno = 0;
  if (vm::sys::ReplaceFileContent(path, text)) return 0;
  return errno != 0 ? errno : EIO;
}

ResultsViewModel::ResultsViewModel(ProbeSampleSet& samples, CtlCore* core) : samples_(samples), core_(core) {}

ResultsViewModel::~ResultsViewModel() {
  // The error_code overloads report failures without throwing, as a destructor needs. The page
  // goes first because remove deletes a folder only when it is empty.
  std::error_code ec;
  if (!tempPage_.empty()) fs::remove(tempPage_, ec);
  if (!tempFolder_.empty()) fs::remove(tempFolder_, ec);
}

long ResultsViewModel::LoadTemplate(const std::string& name) {
  // Returns 1 when the template is already loaded, 0 after loading it and kOdriskInvalidArg on
  // failure, which leaves the previous template in place. The same name is not read again, so an
  // edit on disk does not show until another template has been loaded.
  if (!name.empty() && vm::sys::EqualsNoCase(name, templateName_)) return 1;
  const std::optional<std::string> path = FindWorksheetPage(name);
  std::string text;
  if (!path || !ReadWhole(*path, &text)) return kOdriskInvalidArg;
  templateText_ = std::move(text);
  templateName_ = name;
  return 0;
}

std::string ResultsViewModel::HeaderTemplate() const {
  // The two names differ in kind: confirmPage_ is a full path, while the tracker's page is a bare
  // file name that still has to be looked up. A page that cannot be read gives an empty header.
  const std::string& name = confirmShowing_ ? confirmPage_ : tracker_.Page();
  std::string text;
  if (name.empty()) return text;
  if (confirmShowing_) {
    ReadWhole(name, &text);  // the confirm page's path was found when it was shown
  } else if (const std::optional<std::string> path = FindWorksheetPage(name)) {
    ReadWhole(*path, &text);
  }
  return text;
}

ResultsTemplateContext ResultsViewModel::Context(bool forScreen) const {
  ResultsTemplateContext context;
  // The context holds plain pointers to the sample set and the core, so it must not outlive either
  // of them.
  context.samples = &samples_;
  CtlCore* core = core_;
  context.variable = [core](int number, double* value) {
    return core != nullptr && nc_var_get(&core->macroVars, number, value);
  };
  context.forScreen = forScreen;
  if (forScreen) context.headerTemplate = HeaderTemplate();
  return context;
}

std::string ResultsViewModel::FillForScreen() const { return FillResultsTemplate(templateText_, Context(true)); }

std::string ResultsViewModel::FillForSaving() const { return FillResultsTemplate(templateText_, Context(false)); }

std::string ResultsViewModel::WriteTempPage() {
  // The folder and file name are made on the first call and then reused, so each refresh replaces
  // the same page and MayNavigate can recognise it. Mode 0600 lets only the owning user read or
  // write it. An empty result means failure.
  if (tempFolder_.empty()) {
    // A folder of this process only, made new: nobody can plant or read the page.
    const std::optional<fs::path> folder = vm::sys::CreateTempFolder("veld-worksheet-");
    if (!folder) return {};
    tempFolder_ = folder->string();
    tempPage_ = (*folder / ("VMK" + std::to_string(static_cast<long>(::getpid())) + ".htm")).string();
  }
  if (!vm::sys::ReplaceFileContent(tempPage_, FillForScreen(), 0600)) return {};
  return tempPage_;
}

// Allows the temporary page and the worksheet pages. The whole normalized path is compared,
// because a file elsewhere can have the same name as a worksheet page.
bool ResultsViewModel::MayNavigate(const std::string& path) const {
  if (!tempPage_.empty() && path == tempPage_) return true;
  const fs::path file(path);
  const std::optional<std::string> page = FindWorksheetPage(file.filename().string());
  return page && fs::path(*page).lexically_normal() == file.lexically_normal();
}

void ResultsViewModel::StopRun(int status) {
  if (core_ != nullptr) ctl_set_status_code_if_none(core_, status);
}

bool ResultsViewModel::ShowConfirmPage(const std::string& name) {
  if (const std::optional<std::string> path = FindWorksheetPage(name)) {
    confirmPage_ = *path;
    confirmShowing_ = true;
    return true;
  }
  // The step stays held while the message is up. The stop is then requested before the step is
  // released, so the program does not leave its wait without a stop pending.
  confirmPage_.clear();
  confirmShowing_ = false;
  char text[256];
  std::snprintf(text, sizeof text, kMissingConfirm, name.c_str());
  LogPrintf(LOG_ERROR, "%s", text);
  Ask(text, MbButtons::Ok, MbIcon::Error, 0);
  StopRun(kStopByOperator);
  samples_.ReleaseStep();
  return false;
}

void ResultsViewModel::ClearConfirmPage() {
  confirmShowing_ = false;
  confirmPage_.clear();
  samples_.ReleaseStep();
}

RunStateChange ResultsViewModel::CheckRunState(int runMode) {
  RunStateInput in;
  in.runMode = runMode;
  in.paused = core_ != nullptr && (ctl_status(core_) & kStPaused) != 0;
  in.partEmpty = samples_.IsEmpty();
  in.partFinished = samples_.IsFinished();
  in.confirmShowing = confirmShowing_;
  in.coreStopped = core_ != nullptr && ctl_status_code(core_) != 0;
  // The tracker must see the confirm state as it was before this call, because it decides from
  // that whether to withhold the refresh and whether to close the page.
  RunStateChange change = tracker_.Check(in);
  // SetStatusMessage returns false when the message was already empty, so leaving run mode causes
  // a redraw only if there was text to remove.
  if (change.clearStatus) change.clearStatus = samples_.SetStatusMessage("");
  if (change.clearStatus) change.refresh = true;
  if (change.clearConfirm) {
    ClearConfirmPage();
    change.refresh = true;
  }
  return change;
}

// Returns true for PartEnded and StepConfirmed, even when the operator chose to keep the part
// open, and false for the rest.
bool ResultsViewModel::OnCommand(int command, const FormValueReader& form) {
  switch (command) {
    case static_cast<int>(WorksheetCommand::PartEnded): {
      // The part is marked done before saving and unmarked if the operator neither saves nor
      // accepts the loss. In that case the confirm page stays up and the step stays held.
      samples_.SetDone(true);
      const bool saved = SaveResults();
      if (saved || Ask(kNotSavedDone, MbButtons::YesNo, MbIcon::Question, 1) == IDYES) {
        // The status is set before ClearConfirmPage releases the step, so the program finds the
        // stop when it resumes.
        if (core_ != nullptr) ctl_set_status_code(core_, kStopNormalEnd);
        ClearConfirmPage();
      } else {
        samples_.SetDone(false);
      }
      return true;
    }
    case static_cast<int>(WorksheetCommand::StepConfirmed): {
      if (form) {
        // List entry 0 makes sample 1 current. An HTML list with nothing selected reports -1,
        // which gives sample 0.
        if (const std::optional<long> film = form("cmbFilm", "SelectedIndex")) samples_.SetCurrentSample(static_cast<int>(*film + 1));
        // The values are stored before the step is released, so the program lines that follow can
        // already read them. A field that the page lacks leaves its variable as it was.
        for (const auto& field : kFormVariables)
          if (const std::optional<long> value = form(field.id, "value"); value && core_ != nullptr)
            nc_var_set(&core_->macroVars, field.variable, static_cast<double>(*value));
      }
      ClearConfirmPage();
      return true;
    }
    case static_cast<int>(WorksheetCommand::SavePart):
      SaveResults();
      return false;
    case static_cast<int>(WorksheetCommand::StopProgram):
      StopRun(kStopByOperator);
      return false;
    default:
      return false;
  }
}

bool ResultsViewModel::SaveResults() {
  std::string folder = GetAppProfile().GetProfileString(kResultsSection, kResultsPathKey, "");
  if (folder.empty()) folder = GetDataFolder();
  FileChooserRequest request;
  request.save = true;
  request.initialPath = WithSlash(folder) + kResultsFileName;
  request.defaultExtension = "htm";
  request.filter = "HTML files (*.htm)|*.htm|All Files (*.*)|*.*||";
  // Ends with true only after a successful write. It ends with false when the operator accepts
  // losing the data or declines another location; answering No to the loss warning opens the file
  // chooser again.
  for (;;) {
    std::string chosen;
    if (!GetUiPort().ChooseFile(request, chosen)) {
      if (Ask(kLostForever, MbButtons::YesNo, MbIcon::Warning, 0) == IDYES) return false;
      continue;
    }
    // The text is filled anew on each attempt, so a retry saves the samples as they are then.
    const int error = WriteResultsFile(chosen, FillForSaving());
    if (error == 0) {
      // The folder is remembered with its slash: "/data/a.htm" stores "/data/", which WithSlash
      // leaves alone next time. A failed write does not change the remembered folder.
      const std::size_t slash = chosen.rfind('/');
      if (slash != std::string::npos)
        GetAppProfile().WriteProfileString(kResultsSection, kResultsPathKey, chosen.substr(0, slash + 1).c_str());
      LogPrintf(LOG_VERBOSE, "Thinning worksheet: results saved to '%s'", chosen.c_str());
      return true;
    }
    char text[128];
    std::snprintf(text, sizeof text, kSaveError, static_cast<unsigned long>(error));
    LogPrintf(LOG_ERROR, "%s: '%s'", text, chosen.c_str());
    Ask(text, MbButtons::Ok, MbIcon::Error, 0);
    if (Ask(kTryElsewhere, MbButtons::YesNo, MbIcon::Question, 1) != IDYES) return false;
    request.initialPath = chosen;
  }
}

}  // namespace veld
