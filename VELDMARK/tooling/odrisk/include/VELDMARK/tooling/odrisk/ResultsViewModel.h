#pragma once
// The worksheet view without its widgets: the loaded template, the run-state and confirm-step
// pages, the private temporary page the browser shows, the commands of "ACTION:" links and the
// saving of results. The widget view (CResultsView) drives it from its timers and its browser's
// navigation; tests drive it directly. UI thread only.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "VELDMARK/tooling/odrisk/ResultsPages.h"
#include "VELDMARK/tooling/odrisk/ResultsTemplate.h"

namespace veld {

struct CtlCore;
class ProbeSampleSet;

inline constexpr const char* kResultsSection = "odriskThinning";
inline constexpr const char* kResultsPathKey = "SaveResultPath";
inline constexpr const char* kResultsFileName = "Results.htm";

// A page of the installation by its plain file name (machine folder, data folder, program
// folder). Names with a folder part are refused: pages are named by NC programs.
std::optional<std::string> FindWorksheetPage(const std::string& name);

// Writes filled results to path; 0, or the system's error code (the partial file is gone).
int WriteResultsFile(const std::filesystem::path& path, const std::string& text);

// The form values of a confirm-step page: element by identifier, attribute by name; none when
// the element, the attribute or the number is missing.
using FormValueReader = std::function<std::optional<long>(const std::string& id, const std::string& attribute)>;

class ResultsViewModel {
 public:
  ResultsViewModel(ProbeSampleSet& samples, CtlCore* core);
  ~ResultsViewModel();
  ResultsViewModel(const ResultsViewModel&) = delete;
  ResultsViewModel& operator=(const ResultsViewModel&) = delete;

  // 1 when `name` is the loaded template (not empty, any case); 0 read; kOdriskInvalidArg when
  // it cannot be read (the old template stays).
  long LoadTemplate(const std::string& name);
  const std::string& TemplateName() const { return templateName_; }

  // The page for the screen and for saving.
  std::string FillForScreen() const;
  std::string FillForSaving() const;

  // Writes the screen page to the private temporary page ("VMK<pid>.htm" in a folder of this
  // process only); its path, or empty when it could not be written.
  std::string WriteTempPage();
  const std::string& TempPagePath() const { return tempPage_; }
  // Whether the browser may go to the address: the temporary page and the installation's pages.
  bool MayNavigate(const std::string& path) const;

  // A confirm-step page: true when found (show it now). When missing: the message, the stop
  // (status 2 when none is set) and the release of the waiting step; false.
  bool ShowConfirmPage(const std::string& name);
  // The confirm-step page goes and the waiting step is released.
  void ClearConfirmPage();
  bool ConfirmShowing() const { return confirmShowing_; }

  // One check of the run state (runMode: the application's); what the view must do.
  RunStateChange CheckRunState(int runMode);
  const std::string& RunStatePage() const { return tracker_.Page(); }

  // Message 1068: 0 part ended, 1 step confirmed (form values read with `form`), 2 save part,
  // 4 stop program. True when the page should be refreshed.
  bool OnCommand(int command, const FormValueReader& form);

  // Asks where, writes, and remembers the folder; false when nothing was saved.
  bool SaveResults();

  // Sets a stop status on the core when none is set.
  void StopRun(int status);

 private:
  std::string HeaderTemplate() const;
  ResultsTemplateContext Context(bool forScreen) const;

  ProbeSampleSet& samples_;
  CtlCore* core_;
  std::string templateName_;
  std::string templateText_;
  std::string tempFolder_;
  std::string tempPage_;
  std::string confirmPage_;
  bool confirmShowing_ = false;
  RunStateTracker tracker_;
};

}  // namespace veld
